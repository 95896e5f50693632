#!/usr/bin/env python3
"""Start-up of the program against the local demo service, beside the bare WebKitGTK peer of
bench_ipc_roundtrip in the same run (the two started alternately, each on the same display).

Figures, from the moment the process is started:
  - bare WebKitGTK: its only page's load finished (the peer prints "loaded" then);
  - the program, start page: the start page's connection check reaching the service (its
    script runs once the page is parsed, so this is the start page loaded);
  - the program, service page: the service page's first report (its deferred script, so the
    page is parsed and its styles are in).
The service's journal times and this script's clock are the same machine's wall clock.

Runs in a network namespace and session bus of its own, like the e2e tests:
  python3 -B bench/bench_startup.py --build-dir build/dev \
      [--peer build/dev/bench/bench_ipc_roundtrip] [--runs 5]
Prints the figures; asserts nothing. Not run by ctest.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

import harness  # noqa: E402
from harness import namespace, options  # noqa: E402


def bare_startup_ms(peer, display):
    started = time.monotonic()
    child = subprocess.Popen([str(peer), "--bare-startup"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL,
                             env={**os.environ, **display.env(), "NO_AT_BRIDGE": "1"})
    line = child.stdout.readline()
    elapsed = (time.monotonic() - started) * 1000
    child.wait(30)
    return elapsed if line.strip() == b"loaded" else None


def program_startup_ms(paths, display, service, work):
    xdg = harness.XdgEnvironment(work / f"xdg-{time.monotonic_ns()}")
    env = {**os.environ, "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", **xdg.env(),
           **display.env()}
    requests_before = service.requests()
    reports_before = service.last_seq()
    log_before = requests_before[-1]["seq"] if requests_before else 0
    started = time.time()
    program = harness.ManagedProcess("pellora", [paths.program], work, env=env, cwd=xdg.home)
    try:
        check = service.wait_for_request(lambda r: r["path"] == "/", 60, log_before,
                                         "the start page's check")
        page = service.wait_for_report(lambda r: r["kind"] == "page-load" and r["path"] == "/",
                                       60, reports_before, "the service page")
    finally:
        program.stop()
    return (check["time"] - started) * 1000, (page["time"] - started) * 1000


def summary(name, values):
    values = sorted(v for v in values if v is not None)
    if not values:
        print(f"{name:<34} no figures")
        return
    print(f"{name:<34} median {values[len(values) // 2]:7.1f} ms   min {values[0]:7.1f} ms   "
          f"max {values[-1]:7.1f} ms   ({len(values)} runs)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=pathlib.Path, default=SOURCE_DIR / "build" / "dev")
    parser.add_argument("--peer", type=pathlib.Path,
                        help="bench_ipc_roundtrip (default: <build-dir>/bench/bench_ipc_roundtrip)")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    peer = args.peer or args.build_dir / "bench" / "bench_ipc_roundtrip"
    if not peer.is_file():
        sys.exit(f"{peer} is missing: build it with -DPELLORA_BUILD_BENCH=ON, or pass --peer")

    namespace.enter()
    paths = options.Paths(args.build_dir.resolve(), SOURCE_DIR)
    work = pathlib.Path(tempfile.mkdtemp(prefix="pellora-bench-"))
    display = service = None
    try:
        display = harness.Display(work)
        service = harness.DemoService(paths, work, work)
        service.start()
        bare, start_page, service_page = [], [], []
        for _ in range(args.runs):
            bare.append(bare_startup_ms(peer, display))
            check_ms, page_ms = program_startup_ms(paths, display, service, work)
            start_page.append(check_ms)
            service_page.append(page_ms)
        summary("bare WebKitGTK, page loaded", bare)
        summary("program, start page loaded", start_page)
        summary("program, service page loaded", service_page)
    finally:
        if service:
            service.stop()
        if display:
            display.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
