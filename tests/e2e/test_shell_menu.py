"""Menu shortcuts of the window shell, through the shell probe: each key combination reaches
the menu handler with its own item's id, also where the portable shortcuts differ only in the
Control and Command modifiers."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "shell_probe"))

import harness  # noqa: E402
from probe_case import ProbeCase  # noqa: E402


class MenuShortcuts(ProbeCase):
    def test_each_shortcut_reaches_its_own_item(self):
        self.start_probe()
        window = self.probe_window()
        since = self.wait_for_report(lambda r: r["kind"] == "ready")["seq"]
        # Cmd is Control on this desktop and Ctrl becomes Super, so "Cmd+S" and "Ctrl+Cmd+S"
        # stay two shortcuts.
        cases = [
            ("ctrl+shift+k", "probe-k"),
            ("ctrl+s", "probe-save"),
            ("ctrl+super+s", "probe-sidebar"),
        ]
        for keys, item in cases:
            with self.subTest(keys):
                self.press_keys(keys, window=window)
                report = self.wait_for_report(lambda r: r["kind"] == "menu", since=since,
                                              description=f"the menu event of {keys}")
                self.assertEqual(report["data"], {"id": item})
                since = report["seq"]

    def test_the_quit_item_ends_the_probe(self):
        probe = self.start_probe()
        window = self.probe_window()
        self.report_of("ready")
        self.press_keys("ctrl+q", window=window)
        self.assertEqual(probe.wait(20), 0)


if __name__ == "__main__":
    harness.main()
