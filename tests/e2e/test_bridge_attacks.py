"""What a hostile page can do through the page bridge: calls made while the window moves on to
another document, arguments nested or large enough to hurt, names with hidden characters,
bursts of calls, and replaced functions of the page's own objects. The program's pages are
arranged on the demo service; the shell's own cases run in the shell probe."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "shell_probe"))

import harness  # noqa: E402
from pellora_case import FOREIGN_ORIGIN, MAIN, SETTINGS, PelloraCase  # noqa: E402
from probe_case import CALL_REFUSED, ProbeCase  # noqa: E402

SIGNED_IN = {"invoke": "mac_auth_state", "args": {"signedIn": True}}

# Keeps calls in flight from this page until it goes: every admitted call is reported at once,
# the refusals are counted and reported as the page goes away. A button the test clicks opens
# step.target in a new window, which the program loads in this window instead.
CALL_UNTIL_GONE = r"""
const button = document.createElement("button");
button.id = "attack-open";
button.textContent = "Open";
button.style.cssText = "position:fixed;left:20px;top:20px;width:240px;height:120px;z-index:9";
document.body.appendChild(button);
const counts = { refused: 0, refusedAfterClick: 0, admitted: 0, clicked: false, other: [] };
button.addEventListener("click", () => {
  counts.clicked = true;
  window.open(step.target);
});
window.addEventListener("pagehide", () => { report("calls-ended", counts); });
const shoot = (name, args) => pelloraInvoke(name, args).then(
  () => { counts.admitted++; report("admitted", { name, clicked: counts.clicked }); },
  (error) => {
    if (error === `Command ${name} not allowed by ACL`) {
      counts.refused++;
      if (counts.clicked) counts.refusedAfterClick++;
    } else if (counts.other.length < 5) {
      counts.other.push(String(error));
    }
  });
const box = button.getBoundingClientRect();
report("attack-ready", { viewport: [innerWidth, innerHeight],
                         controls: { "attack-open": [box.left, box.top, box.width, box.height] } });
for (;;) {
  const wave = [];
  for (let i = 0; i < 16; i++) {
    wave.push(i % 2 ? shoot("mac_set_theme", { theme: "dark" }) : shoot("mac_open_settings", {}));
  }
  await Promise.all(wave);
}
"""

# One call with a 200 MB argument from a page that may call nothing, then a report.
HUGE_CALL = r"""
const huge = "x".repeat(200 * 1000 * 1000);
const outcome = pelloraInvoke("mac_set_theme", { theme: huge }).then(
  () => ({ ok: true }), (error) => ({ ok: false, error: String(error).slice(0, 200) }));
await report("huge-sent", {});
await report("huge-answered", await outcome);
"""

ROLLING_BURST = r"""
// Keeps step.open calls unanswered at all times, sending a new one as each is answered, until a
// menu shortcut's page command ("new-link") reaches the page or step.most calls were sent; then
// lets the open ones settle. A shortcut that waits for the calls to stop comes too late: the
// burst has stopped at its most.
for (;;) {
  const entries = await (await fetch("/__reports", { cache: "no-store" })).json();
  if (entries.some((entry) => entry.kind === "settings-counting")) break;
  await new Promise((resolve) => setTimeout(resolve, 20));
}
let sent = 0, answered = 0, failed = 0, stop = false, finish;
const settled = new Promise((resolve) => { finish = resolve; });
window.addEventListener("pellora:command", (event) => {
  if (event.detail.id === "new-link") stop = true;
  report("command-during-burst", { id: event.detail.id, sent, answered, most: step.most });
});
const next = () => {
  if (stop || sent >= step.most) {
    if (answered === sent) finish();
    return;
  }
  sent++;
  pelloraInvoke(step.command, CALL_ARGS(sent)).then(
    () => { answered++; next(); }, () => { answered++; failed++; next(); });
};
for (let i = 0; i < step.open; i++) next();
await report("burst-started", { open: step.open });
await settled;
await report("burst-done", { sent, answered, failed });
"""


def rolling_burst(command, call_args, then):
    """The page script of a rolling burst of command calls, call_args a script expression of
    the call's number i, and then the script that runs once the burst has settled."""
    return (ROLLING_BURST.replace("CALL_ARGS", f"((i) => ({call_args}))") + then)


# 20,000 settings calls open at a time, once the settings page counts; afterwards the page asks
# for another section, which the settings page gets after every section the program sent it.
BURST = rolling_burst("mac_open_settings", '{ section: "team" }', r"""
await pelloraInvoke("mac_open_settings", { section: "billing" });
""")

# On the settings page: counts the section requests of the burst until the last one comes.
COUNT_SECTIONS = r"""
let team = 0;
window.addEventListener("pellora:command", (event) => {
  if (event.detail.id === "settings-section:team") {
    team++;
  } else if (event.detail.id === "settings-section:billing") {
    report("sections-counted", { team });
  }
});
await report("settings-counting", {});
"""

# 20,000 theme calls open at a time (dark, every hundredth light), once the settings page
# counts. Afterwards the page asks for dark and then light, one call at a time, and last for
# another settings section, which the settings page gets after every theme command the program
# sent it.
THEME_BURST = rolling_burst("mac_set_theme", '{ theme: i % 100 === 99 ? "light" : "dark" }', r"""
await pelloraInvoke("mac_set_theme", { theme: "dark" });
await pelloraInvoke("mac_set_theme", { theme: "light" });
await pelloraInvoke("mac_open_settings", { section: "billing" });
""")

# On the settings page: the theme commands in the order they come, until the last section.
WATCH_THEMES = r"""
let told = 0, last = null;
window.addEventListener("pellora:command", (event) => {
  const id = event.detail.id;
  if (id.startsWith("theme-")) {
    told++;
    last = id;
  } else if (id === "settings-section:billing") {
    report("themes-told", { told, last });
  }
});
await report("settings-counting", {});
"""


class CallingDocument(PelloraCase):
    def test_calls_of_a_document_that_is_being_replaced_stay_refused(self):
        # A page of the service host on another port may call nothing; while the window
        # loads a service page in its place, its calls keep coming and are still its own.
        foreign = self.start_foreign_service()
        target = harness.ORIGIN + "/analytics"
        foreign.arrange({"/links": [{"run": CALL_UNTIL_GONE, "target": target}]})
        self.service.arrange({"/": [SIGNED_IN, {"navigate": FOREIGN_ORIGIN + "/links"}]})
        self.start_program()
        ready = foreign.wait_for_report(lambda r: r["kind"] == "attack-ready", 30, 0,
                                        "the page of the other origin to start calling")
        main = self.wait_visible(MAIN)
        self.click_control(main, ready, "attack-open")
        self.wait_page_load("/analytics")
        ended = foreign.wait_for_report(lambda r: r["kind"] == "calls-ended", 30, 0,
                                        "the calling page to go")["data"]
        self.screenshot("service-page-after-the-calls")
        admitted = [r["data"] for r in foreign.reports() if r["kind"] == "admitted"]
        self.assertEqual(admitted, [])
        self.assertEqual((ended["admitted"], ended["other"]), (0, []), ended)
        self.assertTrue(ended["clicked"], ended)
        self.assertGreater(ended["refusedAfterClick"], 0, ended)
        self.assertFalse(self.exists(SETTINGS))


class LargeCalls(PelloraCase):
    def test_a_huge_call_from_a_page_that_may_call_nothing_leaves_the_window_working(self):
        foreign = self.start_foreign_service()
        foreign.arrange({"/links": [{"run": HUGE_CALL}]})
        self.service.arrange({"/": [SIGNED_IN, {"navigate": FOREIGN_ORIGIN + "/links"}]})
        self.start_program()
        foreign.wait_for_report(lambda r: r["kind"] == "huge-sent", 60, 0, "the huge call")
        main = self.wait_visible(MAIN)
        since = foreign.last_seq()
        self.press_keys("ctrl+n", window=main)
        command = foreign.wait_for_report(
            lambda r: r["kind"] == "page-command" and r["data"]["id"] == "new-link", 30, since,
            "the shortcut's page command")
        answered = foreign.wait_for_report(lambda r: r["kind"] == "huge-answered", 30, 0,
                                           "the huge call's answer")
        # The call never reached the program: the bridge refused its size in the page.
        self.assertEqual(answered["data"], {
            "ok": False,
            "error": "invalid bridge call: the arguments are larger than 33554432 bytes"})
        self.assertEqual(command["path"], "/links")
        self.assertTrue(self.visible(MAIN))


class Bursts(PelloraCase):
    OPEN, MOST = 20000, 400000

    def _shortcut_during_burst(self, script, command, settings_script):
        """Runs a rolling burst of command calls from "main" with Settings open, presses a menu
        shortcut once it runs, and checks that the shortcut's page command came while calls of
        the burst were still coming, and that every call settled. Returns the burst's end."""
        self.service.arrange({
            "/": [SIGNED_IN, {"invoke": "mac_open_settings", "args": {}},
                  {"run": script, "command": command, "open": self.OPEN, "most": self.MOST}],
            "/settings/profile": [{"run": settings_script}],
        })
        self.start_program()
        self.wait_visible(SETTINGS)
        self.wait_for_report(lambda r: r["kind"] == "burst-started", 60, 0, "the burst")
        main = self.wait_visible(MAIN)
        self.press_keys("ctrl+n", window=main)
        during = self.wait_for_report(
            lambda r: r["kind"] == "command-during-burst" and r["data"]["id"] == "new-link", 60, 0,
            "the shortcut's page command")["data"]
        done = self.wait_for_report(lambda r: r["kind"] == "burst-done", 120, 0,
                                    "the burst to end")["data"]
        self.assertEqual(done, {"sent": done["sent"], "answered": done["sent"], "failed": 0})
        # The burst did not have to stop at its most for the shortcut.
        self.assertLess(during["sent"], self.MOST, during)
        self.assertLess(during["answered"], during["sent"], during)
        return done

    def test_a_menu_shortcut_is_handled_during_a_burst_of_calls(self):
        done = self._shortcut_during_burst(BURST, "mac_open_settings", COUNT_SECTIONS)
        # The requests that came while one was waiting for the main thread joined it: the
        # settings window was raised and told its section far fewer times than it was asked.
        counted = self.wait_for_report(lambda r: r["kind"] == "sections-counted", 120, 0,
                                       "the settings page's count")["data"]
        self.assertGreater(counted["team"], 0)
        self.assertLess(counted["team"], done["sent"] // 10, counted)
        self.assertTrue(self.visible(SETTINGS))

    def test_a_menu_shortcut_answers_during_a_burst_of_theme_changes(self):
        self._shortcut_during_burst(THEME_BURST, "mac_set_theme", WATCH_THEMES)
        told = self.wait_for_report(lambda r: r["kind"] == "themes-told", 120, 0,
                                    "the settings page's themes")["data"]
        # The last theme the settings page was told is the one asked for last.
        self.assertEqual(told["last"], "theme-light", told)
        self.assertGreater(told["told"], 0, told)
        # The calling page is never told its own choice.
        self.assertFalse([r for r in self.service.reports()
                          if r["kind"] == "page-command" and r["path"] == "/"
                          and r["data"]["id"].startswith("theme-")])


class ShellProbeAttacks(ProbeCase):
    def setUp(self):
        super().setUp()
        self.probe = self.start_probe(args=["--attacks"])
        self.report_of("ready")

    def test_deeply_nested_arguments_are_refused_and_the_program_lives_on(self):
        deep = self.report_of("deep")
        self.assertEqual(deep, {"ok": False, "error": "invalid args `text` for command `echo`: "
                                "the value nests arrays and objects deeper than 128 levels"})
        # The program lives on and answers the page's next call.
        self.assertEqual(self.report_of("after-deep"),
                         {"ok": True, "value": {"echo": "after", "window": "probe"}})
        self.assertTrue(self.probe.running())

    def test_bytes_are_taken_up_to_the_cap_and_refused_past_it(self):
        at_cap, past_cap = self.report_of("byte-cap")
        self.assertEqual(at_cap, {"ok": True, "value": 33554432})
        self.assertEqual(past_cap, {
            "ok": False,
            "error": "invalid bridge call: the arguments are larger than 33554432 bytes"})
        self.assertTrue(self.probe.running())

    def test_reply_values_arrive_as_data_whatever_they_hold(self):
        # Texts that would end the reply's string or a script if the reply were read as code.
        report = self.report_of("hostile-echoes")
        for text, outcome in zip(report["sent"], report["echoes"]):
            with self.subTest(text=text):
                if "\ud800" in text:
                    # A lone surrogate is no JSON text the arguments reader takes.
                    self.assertEqual(outcome, {"ok": False, "error":
                                               "invalid bridge call: the arguments are not JSON"})
                else:
                    self.assertEqual(outcome,
                                     {"ok": True, "value": {"echo": text, "window": "probe"}})
        self.assertNotIn("injected", {r["kind"] for r in self.service.reports()})

    def test_page_functions_the_bridge_calls_reach_none_of_its_functions(self):
        # Neither a getter the page put on every object nor the command's own text conversion
        # learns which function called it, and no function the page holds shows the channel.
        self.assertEqual(self.report_of("callers"), {
            "call": {"ok": True, "value": {"echo": "asked", "window": "probe"}},
            "callers": [], "named": False})

    def test_a_name_past_the_limit_is_refused_in_the_page_and_never_crosses(self):
        self.assertEqual(self.report_of("long-name"), {
            "ok": False, "error": "invalid bridge call: the command name is longer than 1024 bytes"})
        # Every message the probe's window got, up to the page's byte-cap calls, was no longer
        # than the longest call: the page never made the main thread take in the long name.
        self.report_of("byte-cap")
        crossed = [line for line in self.probe.stderr_text().splitlines()
                   if line == "probe: a message longer than any call crossed"]
        self.assertEqual(crossed, [])
        self.assertTrue(self.probe.running())

    def test_a_document_at_an_address_past_the_limit_calls_nothing(self):
        # A fragment can make the document's address as long as the page likes: the bridge
        # sends no such address, and the document calls nothing from there.
        moved = self.wait_for_report(lambda r: r["kind"] == "long-address", 120, 0,
                                     "the call from the long address")["data"]
        self.assertGreater(moved["length"], 3 * 1024 * 1024)
        self.assertEqual(moved["call"], {"ok": False, "error": CALL_REFUSED})
        crossed = [line for line in self.probe.stderr_text().splitlines()
                   if line == "probe: a message longer than any call crossed"]
        self.assertEqual(crossed, [])
        self.assertFalse([line for line in self.probe.stderr_text().splitlines()
                          if line.startswith("probe: dispatched echo {\"text\":\"far\"}")])
        self.assertTrue(self.probe.running())

    def test_replies_of_a_burst_with_large_calls_among_small_ones_go_to_their_calls(self):
        burst = self.report_of("mixed-burst")
        self.assertEqual(burst, {"calls": 63, "wrong": []})

    def test_names_are_compared_whole(self):
        nul, lone_high, lone_low, two_bytes, pair = self.report_of("names")
        self.assertEqual(nul, {"ok": False, "error": "Command echo\u0000zzz not allowed by ACL"})
        # A text of the program holds an unpaired surrogate as U+FFFD.
        self.assertEqual(lone_high,
                         {"ok": False, "error": "Command echo\ufffd not allowed by ACL"})
        self.assertEqual(lone_low,
                         {"ok": False, "error": "Command echo\ufffdzzz not allowed by ACL"})
        # Names whose characters take more bytes than the page counts them.
        self.assertEqual(two_bytes, {"ok": False, "error": "Command echo\u00e9 not allowed by ACL"})
        self.assertEqual(pair,
                         {"ok": False, "error": "Command echo\U0001f600 not allowed by ACL"})
        dispatched = [line for line in self.probe.stderr_text().splitlines()
                      if line.startswith("probe: dispatched echo ")]
        self.assertFalse([line for line in dispatched
                          if "nul" in line or "surrogate" in line or "wide" in line], dispatched)

    def test_functions_the_page_replaces_later_do_not_reach_its_calls(self):
        replaced = self.report_of("replaced")
        self.assertEqual(replaced, {
            "echo": {"ok": True, "value": {"echo": "kept", "window": "probe"}},
            "bytes": {"ok": True, "value": [1, 2, 3, 250]},
            "seen": [],
        })


if __name__ == "__main__":
    harness.main()
