"""Every keyboard shortcut of the menu bar, pressed once as a user presses it, fires its own
item: a page command reaches the main page, the native items do what they do (reload, history,
zoom, the settings window, bringing the main window back, the appearance)."""

import harness
from pellora_case import MAIN, SETTINGS, PelloraCase, is_page_load

SIGNED_IN = {"invoke": "mac_auth_state", "args": {"signedIn": True}}

# (menu item, the keys as xdotool names them) for the items that the main page receives.
PAGE_COMMAND_SHORTCUTS = [
    ("sign-out", "shift+ctrl+q"),
    ("new-link", "ctrl+n"),
    ("new-qr", "shift+ctrl+n"),
    ("create-menu", "alt+ctrl+n"),
    ("search", "ctrl+k"),
    ("find", "ctrl+f"),
    ("go-dashboard", "ctrl+1"),
    ("go-links", "ctrl+2"),
    ("go-qr", "ctrl+3"),
    ("go-analytics", "ctrl+4"),
    ("go-domains", "ctrl+5"),
    ("toggle-sidebar", "super+ctrl+s"),
    ("toggle-sidebar-labels", "super+ctrl+l"),
    ("export-csv", "shift+ctrl+e"),
    ("save-qr", "ctrl+s"),
    ("print-qr", "ctrl+p"),
    ("copy-link", "shift+ctrl+c"),
    ("shortcuts", "ctrl+slash"),
]


def is_page_command(command, path=None):
    return lambda r: (r["kind"] == "page-command" and r["data"]["id"] == command
                      and (path is None or r["path"] == path))


class MenuShortcuts(PelloraCase):
    def _press(self, window, keys):
        since = self.service.last_seq()
        self.press_keys(keys, window=window)
        return since

    def _reload_width(self, main, path="/"):
        since = self._press(main, "ctrl+r")
        return self.wait_page_load(path, since=since)["data"]["viewport"][0]

    def test_every_shortcut_fires_its_item(self):
        self.service.arrange({"/": [SIGNED_IN]})
        self.start_program()
        self.wait_for_report(lambda r: r["kind"] == "steps-done")
        main = self.wait_visible(MAIN)

        for item, keys in PAGE_COMMAND_SHORTCUTS:
            with self.subTest(item=item, keys=keys):
                since = self._press(main, keys)
                self.wait_for_report(is_page_command(item, "/"), since=since,
                                     description=f"{item} in the main page after {keys}")

        with self.subTest(item="theme-toggle"):
            since = self._press(main, "shift+ctrl+l")
            self.wait_for_report(
                lambda r: r["kind"] == "page-command" and r["data"]["id"] in (
                    "theme-light", "theme-dark"), since=since,
                description="an appearance reaching the main page after shift+ctrl+l")

        # Reload shows the zoom steps: the page's CSS viewport narrows by the zoom factor.
        with self.subTest(item="reload, zoom_in, zoom_out, zoom_reset"):
            plain = self._reload_width(main)
            self._press(main, "ctrl+equal")
            zoomed_in = self._reload_width(main)
            self.assertAlmostEqual(zoomed_in, plain / 1.1, delta=2)
            self._press(main, "ctrl+minus")
            self._press(main, "ctrl+minus")
            zoomed_out = self._reload_width(main)
            self.assertAlmostEqual(zoomed_out, plain / 0.9, delta=2)
            self._press(main, "ctrl+0")
            self.assertAlmostEqual(self._reload_width(main), plain, delta=1)

        with self.subTest(item="back, forward"):
            self.run_in_main_page(main, "/links")
            since = self._press(main, "ctrl+bracketleft")
            self.wait_page_load("/", since=since)
            since = self._press(main, "ctrl+bracketright")
            self.wait_page_load("/links", since=since)

        with self.subTest(item="settings, show-main"):
            self._press(main, "ctrl+comma")
            settings = self.wait_visible(SETTINGS)
            self.close_request(main)
            self.wait_hidden(MAIN)
            self._press(settings, "shift+ctrl+0")
            self.wait_visible(MAIN)

    def run_in_main_page(self, main, path):
        """Reloads the main page with a step that sends it on to path, leaving "/" then path
        in its history."""
        since = self.service.last_seq()
        self.service.arrange({"/": [{"navigate": path}], path: []})
        self.press_keys("ctrl+r", window=main)
        self.wait_for_report(is_page_load(path), since=since, description=f"{path} to load")
        self.service.arrange({"/": []})


if __name__ == "__main__":
    harness.main()
