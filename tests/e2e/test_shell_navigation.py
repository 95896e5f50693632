"""The navigation handler of the window shell, through the shell probe: each navigation reaches
it exactly once, told whether it targets the top-level document or a frame."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "shell_probe"))

import harness  # noqa: E402
from probe_case import ProbeCase  # noqa: E402

FRAME = "https://localhost/pricing?frame"
TOP = "https://localhost/pricing?top"


class NavigationHandler(ProbeCase):
    def test_frames_and_top_level_navigations_are_told_apart_once_each(self):
        probe = self.start_probe(args=["--navigate"])
        harness.wait_until(lambda: f"page-load finished {TOP}" in probe.stderr_text(), 20,
                           "the top-level navigation to finish")
        lines = [line.split(" ", 3)[2:] for line in probe.stderr_text().splitlines()
                 if line.startswith("probe: navigation ")]
        self.assertEqual(lines.count(["sub", FRAME]), 1, lines)
        self.assertEqual(lines.count(["main", TOP]), 1, lines)
        self.assertFalse([line for line in lines if line[1] in (FRAME, TOP) and
                          line not in (["sub", FRAME], ["main", TOP])], lines)
        self.assertIn(f"page-load started {TOP}", probe.stderr_text())


class SingleInstance(ProbeCase):
    def test_a_second_launch_reopens_the_running_probe(self):
        first = self.start_probe("shell-probe-first")
        self.probe_window()
        self.report_of("ready")
        second = self.start_probe("shell-probe-second")
        self.assertEqual(second.wait(20), 0)
        harness.wait_until(lambda: "probe: reopen" in first.stderr_text(), 10,
                           "the running probe to be reopened")
        self.assertTrue(first.running())


if __name__ == "__main__":
    harness.main()
