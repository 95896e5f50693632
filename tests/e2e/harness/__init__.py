"""The e2e harness: the real program under Xvfb against the local demo service, each test
file in a network namespace and session bus of its own. A test file:

    import harness

    class StartPage(harness.E2ETestCase):
        def test_loads_the_service(self):
            self.start_program()
            self.wait_for_report(lambda r: r["kind"] == "page-load" and r["path"] == "/")

    if __name__ == "__main__":
        harness.main()
"""

import signal
import sys
import unittest

from . import case, namespace, options
from .case import E2ETestCase
from .demo import ORIGIN, PAGE_BACKGROUND, DemoService
from .display import Display
from .processes import ManagedProcess, die_with_parent
from .waiting import WaitTimeout, wait_until
from .xdg import XdgEnvironment

__all__ = ["E2ETestCase", "DemoService", "Display", "ManagedProcess", "ORIGIN", "PAGE_BACKGROUND",
           "WaitTimeout", "XdgEnvironment", "main", "wait_until"]


def main():
    """Runs the test file's cases inside the test's own namespace (re-executing itself there).
    Accepts --build-dir and --source-dir; other arguments go to unittest (-k, -v, ...)."""
    paths, rest = options.parse(sys.argv[1:])
    namespace.enter()
    options.current = paths
    # A terminated run still ends the processes it started: SystemExit runs the current case's
    # cleanups, and the cases after it do not start. The harness is told when the process
    # above it (the session bus runner) goes away, as on a ctest time-out.
    signal.signal(signal.SIGTERM, _terminate)
    die_with_parent(signal.SIGTERM)
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)


def _terminate(number, frame):
    del frame
    case.terminated = True
    sys.exit(128 + number)
