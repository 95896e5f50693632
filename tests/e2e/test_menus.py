"""The menu bar as a user meets it: a page command's shortcut signed in and signed out, page
zoom kept per window, the about panel, and the menu bar itself."""

import harness
from pellora_case import MAIN, SETTINGS, SIGNIN, PelloraCase

SIGNED_IN = {"invoke": "mac_auth_state", "args": {"signedIn": True}}
SIGNED_OUT = {"invoke": "mac_auth_state", "args": {"signedIn": False}}
ABOUT = "About Pellora"


def is_page_command(command, path=None):
    return lambda r: (r["kind"] == "page-command" and r["data"]["id"] == command
                      and (path is None or r["path"] == path))


class PageCommands(PelloraCase):
    def test_new_short_link_signed_in_reaches_the_main_page(self):
        self.service.arrange({"/": [SIGNED_IN]})
        self.start_program()
        self.wait_invoke("mac_auth_state", "/")
        main = self.wait_visible(MAIN)
        since = self.service.last_seq()
        self.press_keys("ctrl+n", window=main)
        command = self.wait_for_report(is_page_command("new-link"), since=since,
                                       description="new-link in a page")
        self.assertEqual(command["path"], "/")
        self.screenshot("new-link-delivered", shows={MAIN: harness.PAGE_BACKGROUND})
        # Search comes after New Short Link: once the page has it, a second delivery of the
        # first shortcut would have come before it.
        self.press_keys("ctrl+k", window=main)
        self.wait_for_report(is_page_command("search", "/"), since=command["seq"],
                             description="search in the main page")
        commands = [r["data"]["id"] for r in self.service.reports(since)
                    if r["kind"] == "page-command"]
        self.assertEqual(commands, ["new-link", "search"])

    def test_new_short_link_signed_out_opens_sign_in_and_sends_nothing(self):
        self.service.arrange({"/": [SIGNED_OUT]})
        self.start_program()
        signin = self.wait_visible(SIGNIN)
        self.wait_page_load("/login")
        since = self.service.last_seq()
        self.press_keys("ctrl+n", window=signin)
        # The appearance toggle reaches the sign-in page after whatever New Short Link did.
        self.press_keys("ctrl+shift+l", window=signin)
        self.wait_for_report(is_page_command("theme-dark", "/login"), since=since,
                             description="theme-dark in the sign-in page")
        self.assertEqual(self.display.find_windows(SIGNIN), [signin], "a second sign-in window")
        self.assertFalse(self.visible(MAIN))
        # Every window hears of the appearance (the hidden "main" too); nothing else came.
        commands = [r["data"]["id"] for r in self.service.reports(since)
                    if r["kind"] == "page-command" and r["data"]["id"] != "theme-dark"]
        self.assertEqual(commands, [])
        self.screenshot("signed-out-new-link", shows={SIGNIN: harness.PAGE_BACKGROUND})


class PageZoom(PelloraCase):
    def _press_in(self, window, *keys):
        """The menu acts on the focused window. The focus change is complete on the display
        before the keys are sent, so the program sees it before them."""
        self.press_keys(*keys, window=window)

    def _reload_and_measure(self, window, path):
        since = self.service.last_seq()
        self._press_in(window, "ctrl+r")
        width = self.wait_page_load(path, since=since)["data"]["viewport"][0]
        if path == "/":
            # The main page reports the sign-in state again, and the program brings "main"
            # forward on it: that focus change is over once the page has its answer.
            self.wait_invoke("mac_auth_state", "/", since=since)
        return width

    def test_each_window_keeps_its_own_zoom(self):
        self.service.arrange({"/": [SIGNED_IN]})
        self.start_program()
        first = self.wait_invoke("mac_auth_state", "/")
        main = self.wait_visible(MAIN)
        # The first load of "main" happened while it was hidden, without a viewport.
        main_width = self._reload_and_measure(main, "/")
        self.press_keys("ctrl+comma", window=main)
        settings = self.wait_visible(SETTINGS)
        settings_width = self.wait_page_load("/settings/profile", since=first["seq"])["data"][
            "viewport"][0]
        self.assertGreater(main_width, 0)
        self.assertGreater(settings_width, 0)

        # The page's CSS viewport narrows by the zoom factor.
        self._press_in(main, "ctrl+equal", "ctrl+equal", "ctrl+equal")
        self._press_in(settings, "ctrl+equal")
        zoomed_main = self._reload_and_measure(main, "/")
        zoomed_settings = self._reload_and_measure(settings, "/settings/profile")
        self.screenshot("zoomed-main-and-settings", shows={MAIN: harness.PAGE_BACKGROUND})
        self.assertAlmostEqual(zoomed_main, main_width / 1.3, delta=2,
                               msg=f"main {main_width} -> {zoomed_main}")
        self.assertAlmostEqual(zoomed_settings, settings_width / 1.1, delta=2,
                               msg=f"settings {settings_width} -> {zoomed_settings}")

        # Actual Size in main leaves the settings page as it is.
        self._press_in(main, "ctrl+0")
        self.assertAlmostEqual(self._reload_and_measure(main, "/"), main_width, delta=1)
        self.assertAlmostEqual(self._reload_and_measure(settings, "/settings/profile"),
                               zoomed_settings, delta=1)


class MenuBarAndAbout(PelloraCase):
    def test_the_menu_bar_and_the_about_panel(self):
        self.service.arrange({"/": [SIGNED_IN]})
        self.start_program()
        self.wait_invoke("mac_auth_state", "/")
        main = self.wait_visible(MAIN)
        self.screenshot("1-menu-bar", shows={MAIN: harness.PAGE_BACKGROUND})
        # F10 opens the application menu; its first item is About Pellora.
        self.press_keys("F10", window=main)
        self.display.wait_for_popups(1, description="the application menu open")
        self.screenshot("2-application-menu", shows={main: harness.PAGE_BACKGROUND})
        self.press_keys("Down", "Return")
        about = self.wait_visible(ABOUT)
        self.display.wait_for_popups(0, description="the application menu closed")
        self.screenshot("3-about-panel", shows={main: harness.PAGE_BACKGROUND})
        self.assertEqual(self.display.window_title(about), ABOUT)
        harness.wait_until(lambda: self.visible(MAIN), 5, "main still shown")


if __name__ == "__main__":
    harness.main()
