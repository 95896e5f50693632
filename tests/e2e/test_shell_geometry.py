"""The window-geometry store of the window shell, through the shell probe: a window's size and
place survive a restart of the program."""

import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "shell_probe"))

import harness  # noqa: E402
from probe_case import TITLE, ProbeCase  # noqa: E402


class WindowGeometry(ProbeCase):
    def _quit(self, probe, window):
        self.press_keys("ctrl+q", window=window)
        self.assertEqual(probe.wait(20), 0)

    def test_size_and_position_survive_a_restart(self):
        first = self.start_probe("shell-probe-first")
        window = self.probe_window()
        self.report_of("ready")
        for argv in (["windowmove", "--sync", window, 210, 160],
                     ["windowsize", "--sync", window, 700, 530]):
            self.assertEqual(self.run_tool("xdotool", *argv).returncode, 0)
        harness.wait_until(lambda: self.display.window_geometry(window)[2:] == (700, 530), 10,
                           "the window to take its new size")
        moved = self.display.window_geometry(window)
        self._quit(first, window)

        stored = json.loads((self.xdg.config_home / "org.example.ShellProbe" /
                             ".window-state.json").read_text())
        self.assertIn("probe", stored)

        self.display.wait_for_no_window(TITLE)
        second = self.start_probe("shell-probe-second")
        window = self.probe_window()
        try:
            harness.wait_until(lambda: self.display.window_geometry(window) == moved, 10,
                               f"the restored window at {moved}")
        except harness.WaitTimeout:
            self.fail(f"restored at {self.display.window_geometry(window)}, not {moved}; "
                      f"stored: {stored['probe']}")
        self._quit(second, window)


if __name__ == "__main__":
    harness.main()
