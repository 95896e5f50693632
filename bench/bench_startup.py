#!/usr/bin/env python3
"""Start-up and memory of the program against the local demo service, beside bare WebKitGTK
peers (bench_ipc_roundtrip's) in the same run, started alternately on the same display.

Start-up figures, from the moment the process is started:
  - bare WebKitGTK: its only page (a custom scheme's) loaded (the peer prints "loaded" then);
  - the program, start page: the same moment for its start page, the web view's load finished
    (the program's own mark, below);
  - the program, start page's check: its connection check reaching the service. The check is
    a request the bare page never makes: the web engine's first connection to the service, with
    its TLS handshake, comes after the page has loaded. So it is set beside a bare page of a
    custom scheme whose script makes the same request, with the same trust of the authority;
  - the program, service page: the service page's first report (its deferred script, so the
    page is parsed and its styles are in);
  - bare WebKitGTK, the same service page: a bare web view loading that page straight away,
    trusting the build's test authority through the shell's own trust code, so the same
    certificate path; the program's extra time over it is printed.
The service's journal times and this script's clock are the same machine's wall clock.
Besides the ratio of the medians, each program figure gives the median of the ratios of each
launch to the peer's launch just before it, which a machine whose load drifts during the run
(it is shared) moves less.

Where the program's time goes: the program is started with PELLORA_STARTUP_TRACE (read by
test builds only), which makes it print a mark at each step of its start-up; the medians of
the marks are printed as milliseconds from process start.

Memory: the resident memory of each program's process tree (the main process, the web
process and WebKit's other helpers, summed), one second after: the bare page loaded; the
program on its start page (the service offline, so the start page stays; measured once the
main window is shown); the program on a service page (the page reports a sign-in, so the main
window is shown); the bare peer on the same service page.

Runs in a network namespace and session bus of its own, like the e2e tests:
  python3 -B bench/bench_startup.py --build-dir build/bench \
      [--peer build/bench/bench/bench_ipc_roundtrip] [--runs 5]
Prints the figures; asserts nothing. Not run by ctest.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import time

from bench_session import SOURCE_DIR, bench_session, harness

SETTLE_SECONDS = 1.0
SERVICE_PAGE = "https://localhost/"


def tree_rss_kib(root):
    """The resident memory of `root` and all its descendants, in KiB."""
    parents = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        parents[int(entry.name)] = int(stat[stat.rindex(")") + 2:].split()[1])
    tree, frontier = {root}, [root]
    while frontier:
        parent = frontier.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in tree:
                tree.add(pid)
                frontier.append(pid)
    total = 0
    for pid in tree:
        try:
            for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def program_env(display, work):
    xdg = harness.XdgEnvironment(work / f"xdg-{time.monotonic_ns()}")
    env = {**os.environ, "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", **xdg.env(),
           **display.env()}
    return env, xdg


def bare_startup_ms(peer, display):
    started = time.monotonic()
    child = subprocess.Popen([str(peer), "--bare-startup"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL,
                             env={**os.environ, **display.env(), "NO_AT_BRIDGE": "1"})
    line = child.stdout.readline()
    elapsed = (time.monotonic() - started) * 1000
    child.wait(30)
    return elapsed if line.strip() == b"loaded" else None


def trace_marks(stderr_path, started_monotonic_ms):
    """The program's start-up marks: {what: ms from process start}, first of each."""
    marks = {}
    for line in stderr_path.read_text(errors="replace").splitlines():
        if line.startswith("startup-trace "):
            _, ms, what = line.split(" ", 2)
            marks.setdefault(what, float(ms) - started_monotonic_ms)
    return marks


def last_request_seq(service):
    """The sequence number of the service's last logged request (0 before any)."""
    requests = service.requests()
    return requests[-1]["seq"] if requests else 0


def start_trusting_peer(peer, mode, paths, display, work):
    """The peer in mode --bare-service or --bare-check, at the service page, trusting the
    build's test authority."""
    return harness.ManagedProcess(
        "peer", [str(peer), mode, SERVICE_PAGE, str(paths.ca_file)], work,
        env={**os.environ, **display.env(), "NO_AT_BRIDGE": "1"})


def peer_check_ms(peer, paths, display, service, work):
    log_before = last_request_seq(service)
    started = time.time()
    child = start_trusting_peer(peer, "--bare-check", paths, display, work)
    try:
        check = service.wait_for_request(lambda r: r["path"] == "/", 60, log_before,
                                         "the peer's check")
    finally:
        child.stop()
    return (check["time"] - started) * 1000


def program_startup(paths, display, service, work):
    env, xdg = program_env(display, work)
    env["PELLORA_STARTUP_TRACE"] = "1"
    reports_before = service.last_seq()
    log_before = last_request_seq(service)
    started_monotonic_ms = time.monotonic() * 1000
    started = time.time()
    program = harness.ManagedProcess("pellora", [paths.program], work, env=env, cwd=xdg.home)
    try:
        check = service.wait_for_request(lambda r: r["path"] == "/", 60, log_before,
                                         "the start page's check")
        page = service.wait_for_report(lambda r: r["kind"] == "page-load" and r["path"] == "/",
                                       60, reports_before, "the service page")
    finally:
        program.stop()
    marks = trace_marks(program.stderr_path, started_monotonic_ms)
    marks["start page's check reached the service"] = (check["time"] - started) * 1000
    marks["service page reported"] = (page["time"] - started) * 1000
    return marks.get("page load finished"), (check["time"] - started) * 1000, \
        (page["time"] - started) * 1000, marks


def peer_service_ms(peer, paths, display, service, work):
    before = service.last_seq()
    started = time.time()
    child = start_trusting_peer(peer, "--bare-service", paths, display, work)
    try:
        page = service.wait_for_report(lambda r: r["kind"] == "page-load" and r["path"] == "/",
                                       60, before, "the peer's service page")
    finally:
        child.stop()
    return (page["time"] - started) * 1000


# ---- memory ----------------------------------------------------------------------------------

def settle_and_measure(process):
    time.sleep(SETTLE_SECONDS)
    return tree_rss_kib(process.pid)


def bare_memory(peer, display, work):
    child = harness.ManagedProcess("bare", [str(peer), "--bare-stay"], work,
                                   env={**os.environ, **display.env(), "NO_AT_BRIDGE": "1"})
    try:
        harness.wait_until(lambda: "loaded" in child.stdout_text(), 60, "the bare page")
        return settle_and_measure(child)
    finally:
        child.stop()


def program_start_page_memory(paths, display, service, work):
    service.go_offline()
    env, xdg = program_env(display, work)
    program = harness.ManagedProcess("pellora", [paths.program], work, env=env, cwd=xdg.home)
    try:
        # Offline, the start page stays; the main window comes forward by itself after a while.
        display.wait_for_window("Pellora", 30)
        return settle_and_measure(program)
    finally:
        program.stop()
        service.go_online()


def program_service_page_memory(paths, display, service, work):
    service.arrange({"/": [{"invoke": "mac_auth_state", "args": {"signedIn": True}}]})
    env, xdg = program_env(display, work)
    before = service.last_seq()
    program = harness.ManagedProcess("pellora", [paths.program], work, env=env, cwd=xdg.home)
    try:
        service.wait_for_report(lambda r: r["kind"] == "steps-done" and r["path"] == "/", 60,
                                before, "the service page's sign-in report")
        display.wait_for_window("Pellora", 30)
        return settle_and_measure(program)
    finally:
        program.stop()
        service.arrange({})


def peer_service_memory(peer, paths, display, service, work):
    before = service.last_seq()
    child = start_trusting_peer(peer, "--bare-service", paths, display, work)
    try:
        service.wait_for_report(lambda r: r["kind"] == "page-load" and r["path"] == "/", 60,
                                before, "the peer's service page")
        return settle_and_measure(child)
    finally:
        child.stop()


# ---- output ----------------------------------------------------------------------------------

def median(values):
    values = sorted(v for v in values if v is not None)
    return values[len(values) // 2] if values else None


def paired_ratio(values, peers):
    """The median of value / peer over the runs that have both."""
    return median([v / b for v, b in zip(values, peers) if v is not None and b])


def summary(name, values, unit="ms", peer=None, pairs=None):
    kept = sorted(v for v in values if v is not None)
    if not kept:
        print(f"  {name:<44} no figures")
        return None
    mid = kept[len(kept) // 2]
    ratio = f"   {mid / peer:5.2f}x the peer" if peer else ""
    if pairs:
        ratio += f" (paired {paired_ratio(values, pairs):4.2f}x)"
    print(f"  {name:<44} median {mid:8.1f} {unit}   min {kept[0]:8.1f}   "
          f"max {kept[-1]:8.1f}   ({len(kept)} runs){ratio}")
    return mid


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=pathlib.Path, default=SOURCE_DIR / "build" / "dev")
    parser.add_argument("--peer", type=pathlib.Path,
                        help="bench_ipc_roundtrip (default: <build-dir>/bench/bench_ipc_roundtrip)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--memory-runs", type=int, default=3)
    args = parser.parse_args()
    peer = args.peer or args.build_dir / "bench" / "bench_ipc_roundtrip"
    if not peer.is_file():
        sys.exit(f"{peer} is missing: build it with -DPELLORA_BUILD_BENCH=ON, or pass --peer")

    with bench_session(args.build_dir) as (paths, display, service, work):
        bare, start_page, checks, peer_checks, service_page, fair = [], [], [], [], [], []
        marks = {}
        for _ in range(args.runs):
            bare.append(bare_startup_ms(peer, display))
            loaded_ms, check_ms, page_ms, run_marks = program_startup(paths, display, service,
                                                                      work)
            start_page.append(loaded_ms)
            checks.append(check_ms)
            service_page.append(page_ms)
            peer_checks.append(peer_check_ms(peer, paths, display, service, work))
            for what, ms in run_marks.items():
                marks.setdefault(what, []).append(ms)
            fair.append(peer_service_ms(peer, paths, display, service, work))
        memory = {"bare": [], "start": [], "service": [], "peer": []}
        for _ in range(args.memory_runs):
            memory["bare"].append(bare_memory(peer, display, work) / 1024)
            memory["start"].append(program_start_page_memory(paths, display, service, work)
                                   / 1024)
            memory["service"].append(program_service_page_memory(paths, display, service, work)
                                     / 1024)
            memory["peer"].append(peer_service_memory(peer, paths, display, service, work)
                                  / 1024)

        print("Start-up, from process start:")
        bare_mid = summary("bare WebKitGTK, page loaded", bare)
        summary("program, start page loaded", start_page, peer=bare_mid, pairs=bare)
        check_mid = summary("program, start page's check at the service", checks,
                            peer=bare_mid, pairs=bare)
        peer_check_mid = summary("bare WebKitGTK, the same check", peer_checks)
        if check_mid and peer_check_mid:
            print(f"  program's check over that peer: {check_mid - peer_check_mid:+.1f} ms "
                  f"({check_mid / peer_check_mid:.2f}x, paired "
                  f"{paired_ratio(checks, peer_checks):4.2f}x)")
        summary("program, service page loaded", service_page, peer=bare_mid, pairs=bare)
        fair_mid = summary("bare WebKitGTK, the same service page", fair)
        program_mid = median(service_page)
        if fair_mid and program_mid:
            print(f"  program's extra time over that peer: {program_mid - fair_mid:+.1f} ms "
                  f"({program_mid / fair_mid:.2f}x)")
        print("\nWhere the program's start-up goes (median ms from process start):")
        ordered = sorted(marks.items(), key=lambda item: median(item[1]))
        for what, values in ordered:
            print(f"  {median(values):8.1f}  {what}")
        print("\nResident memory of the process tree (main process, web process and helpers):")
        bare_rss = summary("bare WebKitGTK, page loaded", memory["bare"], "MiB")
        summary("program, start page", memory["start"], "MiB", peer=bare_rss)
        summary("program, service page", memory["service"], "MiB", peer=bare_rss)
        peer_rss = summary("bare WebKitGTK, the same service page", memory["peer"], "MiB")
        service_rss = median(memory["service"])
        if peer_rss and service_rss:
            print(f"  program on a service page over that peer: {service_rss - peer_rss:+.1f} "
                  f"MiB ({service_rss / peer_rss:.2f}x)")


if __name__ == "__main__":
    main()
