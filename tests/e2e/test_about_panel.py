"""The about panel as a user meets it: chosen twice it stays one panel, it stands over the
window in front, and its logo is the application's icon, with no empty buttons."""

import os
import subprocess

import harness
from pellora_case import MAIN, PelloraCase

SIGNED_IN = {"invoke": "mac_auth_state", "args": {"signedIn": True}}
ABOUT = "About Pellora"


class AboutPanel(PelloraCase):
    def visible_windows(self):
        return set(self.display.search_windows(".*"))

    def darkest(self, x, y, width, height):
        """The darkest grey level, 0 to 1, of a region of the screen."""
        env = {**os.environ, **self.display.env()}
        shot = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                               "png:-"], env=env, capture_output=True, timeout=30,
                              check=True).stdout
        out = subprocess.run(["convert", "-", "-colorspace", "gray", "-format", "%[fx:minima]",
                              "info:"], input=shot, capture_output=True, timeout=30,
                             check=True).stdout
        return float(out.decode())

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

        # The logo is the application's icon, a nearly black square, drawn at 64 points; the
        # missing-image placeholder is small and grey.
        # The button row holds Close alone on the right: no empty Credits and License buttons
        # on its left, where nothing darker than the background is drawn.
        self.assertGreater(self.darkest(x + 8, y + height - 44, width // 2 - 8, 40), 0.7,
                           "something is drawn on the left of the button row")

        logo = self.find_colour_block(about, (0, 0, 0), fuzz_percent=8, min_run=40)
        self.assertIsNotNone(logo, "no logo of the application's icon")
        self.assertLessEqual(logo[2] - logo[0] + 1, 64, logo)
        self.assertGreaterEqual(logo[3] - logo[1] + 1, 40, logo)


if __name__ == "__main__":
    harness.main()
