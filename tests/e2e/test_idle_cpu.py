"""The program's processor time around a page's calls: workers that run out of work look for
more only briefly, so once a page stops calling the program spends (next to) nothing."""

import os
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "shell_probe"))

import harness  # noqa: E402
from pellora_case import PelloraCase  # noqa: E402

SIGNED_IN = {"invoke": "mac_auth_state", "args": {"signedIn": True}}

# Calls one after another, then rests three seconds, then calls once every ten milliseconds.
CALLS_THEN_REST = r"""
const serial = async (count) => {
  let failed = 0;
  for (let i = 0; i < count; i++) {
    await pelloraInvoke("mac_auth_state", { signedIn: true }).catch(() => { failed++; });
  }
  return failed;
};
const started = performance.now();
const failed = await serial(2000);
await report("burst-done", { failed, ms: performance.now() - started });
await new Promise((resolve) => setTimeout(resolve, 3000));
await report("rest-done", {});
let pacedFailed = 0;
for (let i = 0; i < 200; i++) {
  await new Promise((resolve) => setTimeout(resolve, 10));
  pacedFailed += await serial(1);
}
await report("paced-done", { failed: pacedFailed });
"""


def cpu_ticks(pid):
    """Processor time of every thread of the process, in clock ticks, by thread name."""
    ticks = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            text = pathlib.Path(f"/proc/{pid}/task/{task}/stat").read_text()
        except FileNotFoundError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        ticks[f"{name}/{task}"] = int(fields[11]) + int(fields[12])
    return ticks


def spent(before, after):
    return {name: after[name] - before.get(name, 0) for name in after
            if after[name] - before.get(name, 0) > 0}


class IdleProcessor(PelloraCase):
    def test_a_program_whose_page_stopped_calling_spends_no_processor_time(self):
        self.service.arrange({"/": [SIGNED_IN, {"run": CALLS_THEN_REST}]})
        program = self.start_program()
        burst = self.wait_for_report(lambda r: r["kind"] == "burst-done", 120, 0,
                                     "the page's calls")["data"]
        self.assertEqual(burst["failed"], 0, burst)
        at_rest = cpu_ticks(program.pid)
        self.wait_for_report(lambda r: r["kind"] == "rest-done", 60, 0, "the page's rest")
        rested = cpu_ticks(program.pid)
        self.wait_for_report(lambda r: r["kind"] == "paced-done", 60, 0, "the paced calls")
        paced = cpu_ticks(program.pid)
        hz = os.sysconf("SC_CLK_TCK")
        resting = spent(at_rest, rested)
        print("burst", burst, file=sys.stderr)
        print("rest", resting, "hz", hz, file=sys.stderr)
        print("paced", spent(rested, paced), file=sys.stderr)
        # Three seconds of rest: a worker left looking for work would spend all of them.
        self.assertLess(sum(resting.values()), hz // 2, resting)


if __name__ == "__main__":
    harness.main()
