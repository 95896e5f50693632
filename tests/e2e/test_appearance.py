"""Appearance as a user meets it: Light and Dark chosen by the page and from View > Appearance
(with the check marks), the theme-toggle shortcut, the sign-in window that stays dark with its
tint, and closing "main", which hides it until a second launch brings it back."""

import os
import subprocess

import harness
from pellora_case import MAIN, SIGNIN, PelloraCase, is_invoke

SIGNED_IN = {"invoke": "mac_auth_state", "args": {"signedIn": True}}
SIGNED_OUT = {"invoke": "mac_auth_state", "args": {"signedIn": False}}
# The toolkit's light and dark title bars are far apart in brightness: the light one is near
# white, the dark one near black.
LIGHT_BAR = 170
DARK_BAR = 90


def theme(name):
    return {"invoke": "mac_set_theme", "args": {"theme": name}}


def is_page_command(command, path=None):
    return lambda r: (r["kind"] == "page-command" and r["data"]["id"] == command
                      and (path is None or r["path"] == path))


class AppearanceCase(PelloraCase):
    def pixel(self, x, y):
        raw = subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8",
                              "rgb:-"], env={**os.environ, **self.display.env()},
                             capture_output=True, timeout=30, check=True).stdout
        return tuple(raw[:3])

    def title_bar_brightness(self, window):
        """The mean brightness of the window's title bar, a few pixels under its top edge, off
        its buttons (on the right) and its menu button (on the left)."""
        x, y, width, _ = self.geometry(window)
        samples = [self.pixel(x + width * k // 8, y + 6) for k in (2, 3, 4, 5)]
        return sum(sum(p) for p in samples) / (3 * len(samples))

    def wait_title_bar(self, window, dark, description):
        def settled():
            level = self.title_bar_brightness(window)
            return level < DARK_BAR if dark else level > LIGHT_BAR
        try:
            harness.wait_until(settled, 10, description, interval=0.2)
        except harness.WaitTimeout:
            self.fail(f"{description}: the title bar's brightness is "
                      f"{self.title_bar_brightness(window):.0f}")

    def open_appearance_menu(self, window):
        """Opens View > Appearance with the keyboard: F10 opens the first menu of the menu bar,
        Right walks to View, and the Appearance submenu is its eighth item. Returns once View
        and its submenu are both open."""
        self.press_keys("F10", window=window)
        self.display.wait_for_popups(1, description="the first menu open")
        self.press_keys("Right", "Right", "Right")
        self.press_keys(*["Down"] * 8, "Right")
        self.display.wait_for_popups(2, description="View > Appearance open")

    def close_menu(self):
        self.press_keys("Escape", "Escape", "Escape")
        self.display.wait_for_popups(0, description="every menu closed")


class ChosenByThePage(AppearanceCase):
    def test_the_page_chooses_light_then_dark(self):
        self.service.arrange({"/": [SIGNED_IN, theme("light")]})
        self.start_program()
        chosen = self.wait_invoke("mac_set_theme", "/")
        self.assertTrue(chosen["data"]["ok"], chosen)
        self.assertIsNone(chosen["data"]["value"])
        main = self.wait_visible(MAIN)
        self.wait_title_bar(main, dark=False, description="main light")
        self.screenshot("1-main-light-from-the-page", shows={MAIN: harness.PAGE_BACKGROUND})

        self.service.arrange({"/": [SIGNED_IN, theme("dark")]})
        since = self.service.last_seq()
        self.press_keys("ctrl+r", window=main)
        chosen = self.wait_invoke("mac_set_theme", "/", since=since)
        self.assertTrue(chosen["data"]["ok"], chosen)
        self.wait_title_bar(main, dark=True, description="main dark")
        self.screenshot("2-main-dark-from-the-page", shows={MAIN: harness.PAGE_BACKGROUND})
        # The calling page never hears of its own choice.
        commands = [r for r in self.service.reports() if r["kind"] == "page-command"]
        self.assertEqual(commands, [])


class ChosenFromTheMenu(AppearanceCase):
    def test_view_appearance_items_and_the_toggle_shortcut(self):
        self.service.arrange({"/": [SIGNED_IN]})
        self.start_program()
        self.wait_invoke("mac_auth_state", "/")
        main = self.wait_visible(MAIN)
        self.wait_title_bar(main, dark=False, description="main following the light system")

        self.open_appearance_menu(main)
        self.screenshot("1-appearance-menu-nothing-checked", shows={main: harness.PAGE_BACKGROUND})
        # The submenu opens on its first item, Light; Dark is the next one.
        since = self.service.last_seq()
        self.press_keys("Down", "Return")
        self.wait_for_report(is_page_command("theme-dark", "/"), since=since,
                             description="theme-dark in the main page")
        self.wait_title_bar(main, dark=True, description="main dark from the menu")
        self.screenshot("2-main-dark-from-the-menu", shows={MAIN: harness.PAGE_BACKGROUND})

        self.open_appearance_menu(main)
        self.screenshot("3-appearance-menu-dark-checked", shows={main: harness.PAGE_BACKGROUND})
        self.close_menu()

        since = self.service.last_seq()
        self.press_keys("ctrl+shift+l", window=main)
        self.wait_for_report(is_page_command("theme-light", "/"), since=since,
                             description="theme-light after the toggle")
        self.wait_title_bar(main, dark=False, description="main light after the toggle")
        self.open_appearance_menu(main)
        self.screenshot("4-appearance-menu-light-checked", shows={main: harness.PAGE_BACKGROUND})
        self.close_menu()

        # Choosing Light again still tells the page (the toggle would have gone dark).
        since = self.service.last_seq()
        self.open_appearance_menu(main)
        self.press_keys("Return")
        self.wait_for_report(is_page_command("theme-light", "/"), since=since,
                             description="theme-light chosen again")


class SignInWindow(AppearanceCase):
    def test_the_sign_in_window_stays_dark_with_its_tint(self):
        self.service.arrange({"/": [SIGNED_OUT]})
        self.start_program()
        signin = self.wait_visible(SIGNIN)
        self.wait_page_load("/login")
        self.wait_title_bar(signin, dark=True, description="the sign-in window dark")
        self.screenshot("1-signin-dark-with-tint", shows={SIGNIN: harness.PAGE_BACKGROUND})

        # Toggle twice: the system is light, so first Dark, then Light; the sign-in page hears
        # both and its window stays dark.
        since = self.service.last_seq()
        self.press_keys("ctrl+shift+l", window=signin)
        self.wait_for_report(is_page_command("theme-dark", "/login"), since=since,
                             description="theme-dark in the sign-in page")
        since = self.service.last_seq()
        self.press_keys("ctrl+shift+l", window=signin)
        self.wait_for_report(is_page_command("theme-light", "/login"), since=since,
                             description="theme-light in the sign-in page")
        # A menu opened and closed in the window afterwards: the program has drawn its windows
        # again since the change, so a title bar that was to turn light has done so.
        self.press_keys("F10", window=signin)
        self.display.wait_for_popups(1, description="a menu of the sign-in window open")
        self.close_menu()
        self.wait_title_bar(signin, dark=True, description="the sign-in window still dark")
        self.screenshot("2-signin-still-dark-app-light", shows={SIGNIN: harness.PAGE_BACKGROUND})


class ClosingMain(AppearanceCase):
    def test_closing_main_hides_it_and_a_second_launch_brings_it_back(self):
        self.service.arrange({"/": [SIGNED_IN]})
        first = self.start_program(name="pellora-first")
        self.wait_invoke("mac_auth_state", "/")
        main = self.wait_visible(MAIN)
        self.press_keys("ctrl+w", window=main)
        self.wait_hidden(MAIN)
        self.assertTrue(self.exists(MAIN), "Close Window destroyed the main window")
        self.screenshot("1-main-hidden")
        seq = self.service.last_seq()

        second = self.start_program(name="pellora-second")
        self.assertEqual(second.wait(30), 0, second.stderr_text())
        self.assertEqual(self.wait_visible(MAIN), main, "another main window came forward")
        self.screenshot("2-main-back", shows={MAIN: harness.PAGE_BACKGROUND})
        self.assertTrue(first.running(), first.stderr_text())
        self.assertEqual([r for r in self.service.reports(seq) if r["kind"] == "page-load"], [])


if __name__ == "__main__":
    harness.main()
