"""The about panel as a user meets it: chosen twice it stays one panel, and it stands over the
window in front."""

import harness
from pellora_case import MAIN, PelloraCase

SIGNED_IN = {"invoke": "mac_auth_state", "args": {"signedIn": True}}
ABOUT = "About Pellora"


class AboutPanel(PelloraCase):
    def visible_windows(self):
        result = self.run_tool("xdotool", "search", "--onlyvisible", "--name", ".*")
        return set(result.stdout.split())

    def choose_about(self, window):
        """Pellora > About Pellora from the keyboard: F10 opens the application menu, whose
        first item is About Pellora."""
        before = self.visible_windows()
        self.press_keys("F10", window=window)
        harness.wait_until(lambda: self.visible_windows() - before, 10,
                           "the application menu to open", interval=0.1)
        self.press_keys("Down", "Return")

    def test_about_is_one_panel_over_the_front_window(self):
        self.service.arrange({"/": [SIGNED_IN]})
        self.start_program()
        self.wait_invoke("mac_auth_state", "/")
        main = self.wait_visible(MAIN)
        self.choose_about(main)
        about = self.wait_visible(ABOUT)
        self.choose_about(main)
        harness.wait_until(lambda: self.display.find_windows(ABOUT) == [about], 10,
                           "the one about panel to be on screen again")
        self.screenshot("about-panel")
        self.assertEqual(self.display.find_windows(ABOUT, visible_only=False), [about])

        x, y, width, height = self.settled_geometry(about)
        mx, my, mwidth, mheight = self.geometry(main)
        centre = (x + width / 2, y + height / 2)
        self.assertTrue(mx <= centre[0] <= mx + mwidth and my <= centre[1] <= my + mheight,
                        f"the panel at {(x, y, width, height)}, the main window at "
                        f"{(mx, my, mwidth, mheight)}")
        self.assertNotEqual((x, y), (0, 0))


if __name__ == "__main__":
    harness.main()
