"""The shell probe under the e2e harness: starting it in the test's display, XDG folders and
session bus, and finding its window."""

import harness

TITLE = "Shell Probe"
# What a call that is not the window's top-level document's own is answered.
CALL_REFUSED = "call refused: not from the window's top-level document"


class ProbeCase(harness.E2ETestCase):
    def probe_path(self):
        return self.paths.build_dir / "tests" / "e2e" / "shell_probe" / "shell_probe"

    def start_probe(self, name="shell-probe", args=()):
        program = self.probe_path()
        if not program.is_file():
            self.fail(f"the shell probe is not built: {program}")
        process = harness.ManagedProcess(name, [program, *args], self.artifacts,
                                         env=self.program_env(), cwd=self.xdg.home)
        self.addCleanup(process.stop)
        self.addCleanup(self._last_screenshot, name)
        return process

    def probe_window(self):
        return self.wait_for_window(TITLE)

    def report_of(self, kind, since=0, timeout=20):
        return self.wait_for_report(lambda r: r["kind"] == kind, timeout=timeout, since=since,
                                    description=f"a {kind!r} report")["data"]
