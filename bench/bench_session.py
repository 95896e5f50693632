"""What the start-up and burst benchmarks share: the e2e harness on the path, and one session
of a namespace, a display and the demo service, cleaned up however the run ends."""

import contextlib
import pathlib
import shutil
import sys
import tempfile

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402
from harness import namespace, options  # noqa: E402


@contextlib.contextmanager
def bench_session(build_dir):
    """Enters the namespace, then yields (paths, display, service, work folder) with the demo
    service running; stops both and removes the work folder at the end."""
    namespace.enter()
    paths = options.Paths(build_dir.resolve(), SOURCE_DIR)
    work = pathlib.Path(tempfile.mkdtemp(prefix="pellora-bench-"))
    display = service = None
    try:
        display = harness.Display(work)
        service = harness.DemoService(paths, work, work)
        service.start()
        yield paths, display, service, work
    finally:
        if service:
            service.stop()
        if display:
            display.stop()
        shutil.rmtree(work, ignore_errors=True)
