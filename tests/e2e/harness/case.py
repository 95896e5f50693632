"""E2ETestCase: every test gets its own display, XDG environment and demo service, and ends
every process it started, pass or fail."""

import inspect
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from . import options, page_content
from .demo import DemoService
from .display import SCREEN, Display
from .processes import ManagedProcess
from .waiting import wait_until
from .xdg import XdgEnvironment

# Set when the run receives SIGTERM: the cases that have not started yet are skipped.
terminated = False

# Variables of the caller's session that must not reach a process under test.
_SESSION_VARIABLES = (
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "XDG_SESSION_TYPE",
    "XDG_CURRENT_DESKTOP", "XDG_SEAT", "XDG_SESSION_ID", "XDG_VTNR", "DESKTOP_SESSION",
    "GNOME_DESKTOP_SESSION_ID", "http_proxy", "https_proxy", "all_proxy", "no_proxy",
    "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "PELLORA_E2E_NAMESPACE",
)


class E2ETestCase(unittest.TestCase):
    """Set in a subclass: demo_flow (the demo pages sign in and report the sign-in state),
    start_service (False: the test starts self.service itself, e.g. to begin offline) and
    screen (the display's WIDTHxHEIGHTxDEPTH)."""

    demo_flow = False
    start_service = True
    screen = SCREEN

    def setUp(self):
        if terminated:
            self.skipTest("the run was terminated")
        self.paths = options.current
        if not self.paths.ca_file.is_file():
            self.fail(f"{self.paths.ca_file} is missing: configure a test build first "
                      "(cmake --preset dev)")
        self.artifacts = self.paths.artifacts_dir / self.artifacts_name()
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.artifacts.mkdir(parents=True)
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="pellora-e2e-"))
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

        self.xdg = XdgEnvironment(self.work / "xdg")
        self.display = Display(self.artifacts, screen=self.screen)
        self.addCleanup(self.display.stop)
        self.service = DemoService(self.paths, self.artifacts, self.work, self.demo_flow)
        self.addCleanup(self.service.stop)
        if self.start_service:
            self.service.start()

    def artifacts_name(self):
        """<test file>.<test method>: the folder of this test's artifacts."""
        return f"{pathlib.Path(inspect.getfile(type(self))).stem}.{self._testMethodName}"

    # ---- the program under test ----

    def program_env(self, extra=None):
        """The environment of a process under test: this test's display, XDG folders and
        session bus, none of the caller's desktop session."""
        env = {k: v for k, v in os.environ.items() if k not in _SESSION_VARIABLES}
        env.update(self.xdg.env())
        env.update(self.display.env())
        env.update({"GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
        env.update(extra or {})
        return env

    def start_program(self, *args, env=None, name="pellora"):
        """Starts the program with arguments and extra environment variables; it is ended
        (and a last screenshot taken) when the test ends. Its output: program.stderr_text()."""
        program = self.paths.program
        if not os.access(program, os.X_OK):
            self.fail(f"the program is not built: {program}")
        process = ManagedProcess(name, [program, *args], self.artifacts, env=self.program_env(env),
                                 cwd=self.xdg.home)
        self.addCleanup(process.stop)
        self.addCleanup(self._last_screenshot, name)
        return process

    def run_tool(self, *argv, env=None, timeout=30):
        """Runs a helper command in the program's environment and waits for it."""
        return subprocess.run([str(a) for a in argv], env=self.program_env(env),
                              capture_output=True, text=True, timeout=timeout)

    def _last_screenshot(self, name):
        try:
            self.screenshot(f"{name}-at-end")
        except Exception:  # noqa: BLE001 (the display may be gone; the test's result stands)
            pass

    # ---- what happened ----

    def wait_for_report(self, predicate, timeout=20, since=0, description="a matching report"):
        return self.service.wait_for_report(predicate, timeout, since, description)

    def wait_for_opened(self, predicate, timeout=20, description="an address handed to a default handler"):
        """The first record {"handler", "uri"} of the XDG recorder that matches predicate."""
        return wait_until(lambda: next((o for o in self.xdg.opened() if predicate(o)), None),
                          timeout, description, interval=0.1)

    def wait_for_window(self, title, timeout=30):
        return self.display.wait_for_window(title, timeout)

    def press_keys(self, *keys, window=None):
        self.display.press_keys(*keys, window=window)

    def screenshot(self, name, shows=None):
        """Saves the screen as build/<preset>/e2e-artifacts/<test>/<name>.png. shows maps
        windows (a title or an id) to the background colour ("#rrggbb") of the page each must
        show, or to a tuple of it and the colours of the page's own panels and cards: the picture is taken once every one of them shows its page painted in it, and
        the test fails (the picture still saved) when one does not."""
        path = self.artifacts / f"{name}.png"
        if not shows:
            return self.display.screenshot(path)
        pages = {}
        for window, background in shows.items():
            what = f"window {window!r}"
            if isinstance(window, str):
                window = self.wait_for_window(window)
            pages[window] = (what, background)
        try:
            page_content.screenshot_of_pages(self.display, path, pages)
        except AssertionError as failure:
            self.fail(f"screenshot {name!r}: {failure}")
        return path
