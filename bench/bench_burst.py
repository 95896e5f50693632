#!/usr/bin/env python3
"""How fast a menu shortcut answers while a service page makes a burst of 20,000 settings
calls, beside the same shortcut in the same program with no calls going (the peer), in the
same run.

Figure: from pressing Ctrl+N on the main window to the page's report of the "new-link" page
command reaching the demo service (the service's journal time and this script's clock are the
same machine's wall clock). Also counts the frames the calling page painted during the burst
and the longest time between two of them. Each run starts the program, opens the settings
window, starts the burst, presses the shortcut again each time it was answered until the burst
ended, then three times with no calls going.

Runs in a network namespace and session bus of its own, like the e2e tests:
  python3 -B bench/bench_burst.py --build-dir build/dev [--runs 5] [--calls 20000]
Prints the figures; asserts nothing. Not run by ctest.
"""

import argparse
import json
import os
import pathlib
import time

from bench_session import SOURCE_DIR, bench_session, harness

BURST = r"""
let answered = 0;
window.addEventListener("pellora:command", (event) => {
  report("shortcut-seen", { id: event.detail.id, answered });
});
// Frames the page painted while the burst ran, and the longest time between two of them.
let frames = 0, last = performance.now(), gap = 0, painting = true;
const frame = (now) => {
  frames++;
  gap = Math.max(gap, now - last);
  last = now;
  if (painting) requestAnimationFrame(frame);
};
const calls = [];
for (let i = 0; i < step.total; i++) {
  calls.push(pelloraInvoke(step.command, step.args).then(
    () => { answered++; }, () => { answered++; }));
}
requestAnimationFrame(frame);
await report("burst-started", {});
await Promise.all(calls);
painting = false;
gap = Math.max(gap, performance.now() - last);
await report("burst-done", { answered, frames, gap });
"""


def shortcut_ms(display, service, window, since):
    pressed = time.time()
    display.press_keys("ctrl+n", window=window)
    seen = service.wait_for_report(lambda r: r["kind"] == "shortcut-seen" and r["seq"] > since,
                                   120, since, "the shortcut's page command")
    return (seen["time"] - pressed) * 1000, seen


def one_run(paths, display, service, work, calls, command, args, during, idle, answered,
            painted):
    """Presses the shortcut again each time it was answered until the burst ends, then three
    times more with no calls going."""
    service.arrange({"/": [{"invoke": "mac_auth_state", "args": {"signedIn": True}},
                           {"invoke": "mac_open_settings", "args": {}},
                           {"run": BURST, "total": calls, "command": command, "args": args}]})
    xdg = harness.XdgEnvironment(work / f"xdg-{time.monotonic_ns()}")
    env = {**os.environ, "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", **xdg.env(),
           **display.env()}
    before = service.last_seq()
    program = harness.ManagedProcess("pellora", [paths.program], work, env=env, cwd=xdg.home)
    try:
        started = service.wait_for_report(lambda r: r["kind"] == "burst-started", 60, before,
                                          "the burst")
        main = display.wait_for_window("Pellora", 30)
        since = started["seq"]
        while True:
            ms, seen = shortcut_ms(display, service, main, since)
            since = seen["seq"]
            during.append(ms)
            answered.append(seen["data"]["answered"])
            if seen["data"]["answered"] >= calls:
                break  # pressed during the burst, answered only after it
        done = service.wait_for_report(lambda r: r["kind"] == "burst-done", 300, before,
                                       "the burst to end")
        since = max(since, done["seq"])
        painted.append((done["data"]["frames"], done["data"]["gap"]))
        for _ in range(3):
            ms, seen = shortcut_ms(display, service, main, since)
            since = seen["seq"]
            idle.append(ms)
        return (done["time"] - started["time"]) * 1000
    finally:
        program.stop()


def summary(name, values, unit="ms"):
    values = sorted(v for v in values if v is not None)
    if not values:
        print(f"{name:<44} no figures")
        return None
    median = values[len(values) // 2]
    print(f"{name:<44} median {median:9.1f} {unit}   min {values[0]:9.1f}   "
          f"max {values[-1]:9.1f}   ({len(values)} runs)")
    return median


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", type=pathlib.Path, default=SOURCE_DIR / "build" / "dev")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--calls", type=int, default=20000)
    parser.add_argument("--command", default="mac_open_settings",
                        help="the admitted command the page calls (default mac_open_settings)")
    parser.add_argument("--args", default='{"section": "team"}',
                        help="its arguments as JSON (default {\"section\": \"team\"})")
    args = parser.parse_args()

    with bench_session(args.build_dir) as (paths, display, service, work):
        during, idle, answered, burst, painted = [], [], [], [], []
        for _ in range(args.runs):
            burst.append(one_run(paths, display, service, work, args.calls, args.command,
                                 json.loads(args.args), during, idle, answered, painted))
        busy = summary(f"shortcut during {args.calls} {args.command}", during)
        if during:
            print(f"{'  worst of them':<44} {max(during):9.1f} ms")
        quiet = summary("shortcut with no calls (peer)", idle)
        summary("calls answered at each shortcut", answered, "calls")
        summary("whole burst", burst)
        summary("frames the page painted during it", [f for f, _ in painted], "frames")
        summary("longest time without a frame", [g for _, g in painted])
        if busy is not None and quiet:
            print(f"during / peer: {busy / quiet:.2f}")


if __name__ == "__main__":
    main()
