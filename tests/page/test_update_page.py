"""The built-in update page in a real browser engine, with a stand-in bridge the test controls.

Each case loads offline/update.html, lets the stand-in answer the page's "state" call or deliver
"update-state" events, then checks the DOM and a screenshot (kept as an artifact).

Exit code 77 (skipped) when no Chromium is installed.
"""

import argparse
import json
import os
import pathlib
import sys
import unittest
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import cdp_pipe  # noqa: E402
import png_pixels  # noqa: E402

SKIPPED = 77
NBSP = "\u00a0"
PROGRESS_VIEW = (440, 190)
FAILED_VIEW = (460, 364)

BACKGROUND = (0x1C, 0x1C, 0x1E)
GREEN = (0x4C, 0xFF, 0x3A)
TRACK = (0x3A, 0x3A, 0x3C)

STEPS = [
    "Click Download the installer.",
    "Open the downloaded file.",
    "Drag Pellora to Applications and choose Replace.",
    "Open Pellora again.",
]

SNAPSHOT = r"""
(() => {
  const $ = (id) => document.getElementById(id);
  const shown = (el) => getComputedStyle(el).display !== "none" && !el.closest("[hidden]");
  const box = (el) => {
    const b = el.getBoundingClientRect();
    return {x: b.x, y: b.y, w: b.width, h: b.height};
  };
  const bar = $("bar");
  const fill = $("fill");
  const record = window.__standIn;
  return {
    documentTitle: document.title,
    title: $("title").textContent,
    version: $("version").textContent,
    progressShown: shown($("progress")),
    failedShown: shown($("failed")),
    status: $("status").textContent,
    statusLive: $("status").getAttribute("aria-live"),
    amount: $("amount").textContent,
    indeterminate: bar.classList.contains("indeterminate"),
    barRole: bar.getAttribute("role"),
    barLabel: bar.getAttribute("aria-label"),
    valueNow: bar.getAttribute("aria-valuenow"),
    fillStyleWidth: fill.style.width,
    fillShare: fill.getBoundingClientRect().width / bar.getBoundingClientRect().width,
    reason: $("reason").textContent,
    steps: Array.from(document.querySelectorAll("#failed ol li"), (li) => li.textContent),
    detail: $("detail").textContent,
    buttons: Array.from(document.querySelectorAll("#failed button"), (b) => [b.id, b.textContent]),
    focused: document.activeElement ? document.activeElement.id : "",
    markHidden: document.querySelector("[aria-hidden=true]")?.textContent ?? null,
    bar: box(bar),
    download: box($("download")),
    close: box($("close")),
    scrollHeight: document.documentElement.scrollHeight,
    viewport: [innerWidth, innerHeight],
    calls: record.calls,
    consoleErrors: record.consoleErrors,
    rejections: record.rejections,
    errors: record.errors,
  };
})()
"""

LOAD_LOOK = {
    "title": "Updating Pellora",
    "version": NBSP,
    "progressShown": True,
    "failedShown": False,
    "status": "Downloading\u2026",
    "amount": "",
    "indeterminate": True,
    "valueNow": None,
    "fillStyleWidth": "",
}


def downloading(received, total, version="2.4.0"):
    state = {"version": version, "phase": "downloading", "total": total}
    if received is not None:
        state["received"] = received
    return state


def failed(reason, detail, version="2.4.0"):
    state = {"version": version, "phase": "failed"}
    if reason is not None:
        state["reason"] = reason
    if detail is not None:
        state["detail"] = detail
    return state


class UpdatePageTest(unittest.TestCase):
    browser = None
    page_url = ""
    artifacts = pathlib.Path(".")
    loads = 0

    @classmethod
    def setUpClass(cls):
        with open(STAND_IN, encoding="utf-8") as source:
            stand_in = source.read()
        cls.browser = cdp_pipe.Browser(CHROMIUM)
        cls.browser.send("Page.enable")
        cls.browser.send("Runtime.enable")
        cls.browser.send("Page.addScriptToEvaluateOnNewDocument", {"source": stand_in})

    @classmethod
    def tearDownClass(cls):
        if cls.browser:
            cls.browser.close()

    # --- driving the page -------------------------------------------------------------------

    def load(self, config, view=PROGRESS_VIEW):
        browser = self.browser
        width, height = view
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        UpdatePageTest.loads += 1
        fragment = urllib.parse.quote(json.dumps(config))
        browser.take_events("Page.loadEventFired")
        browser.take_events("Runtime.exceptionThrown")
        browser.send("Page.navigate",
                     {"url": f"{self.page_url}?load={UpdatePageTest.loads}#{fragment}"})
        browser.wait_event("Page.loadEventFired")
        self.settle()

    def settle(self):
        # Past the page's promise chain and the fill's 0.15 s width transition.
        self.browser.evaluate("new Promise((done) => setTimeout(done, 300))")

    def emit(self, payload):
        self.browser.evaluate(f"window.__standIn.emit({json.dumps(payload)})")
        self.settle()

    def snapshot(self):
        return self.browser.evaluate(SNAPSHOT)

    def screenshot(self, name):
        self.artifacts.mkdir(parents=True, exist_ok=True)
        png = self.browser.screenshot(str(self.artifacts / f"{name}.png"))
        return png_pixels.decode(png)

    def click(self, box):
        x, y = box["x"] + box["w"] / 2, box["y"] + box["h"] / 2
        for kind in ("mousePressed", "mouseReleased"):
            self.browser.send("Input.dispatchMouseEvent",
                              {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})
        self.settle()

    def press_escape(self):
        for kind in ("keyDown", "keyUp"):
            self.browser.send("Input.dispatchKeyEvent",
                              {"type": kind, "key": "Escape", "code": "Escape",
                               "windowsVirtualKeyCode": 27, "nativeVirtualKeyCode": 27})
        self.settle()

    # --- checks -----------------------------------------------------------------------------

    def assertLook(self, snapshot, **expected):
        for key, value in expected.items():
            self.assertEqual(snapshot[key], value, key)

    def assertColour(self, image, x, y, colour, what):
        actual = image.pixel(x, y)
        self.assertTrue(all(abs(a - c) <= 8 for a, c in zip(actual, colour)),
                        f"{what}: pixel at ({x:.0f}, {y:.0f}) is {actual}, expected {colour}")

    def assertQuiet(self, snapshot):
        self.assertEqual(snapshot["consoleErrors"], [])
        self.assertEqual(snapshot["rejections"], [])
        self.assertEqual(snapshot["errors"], [])
        self.assertEqual(self.browser.take_events("Runtime.exceptionThrown"), [])

    def assertBar(self, image, snapshot, filled_to):
        bar = snapshot["bar"]
        middle = bar["y"] + bar["h"] / 2
        self.assertColour(image, 3, 3, BACKGROUND, "page background")
        if filled_to > 0.1:
            self.assertColour(image, bar["x"] + bar["w"] * filled_to * 0.5, middle, GREEN,
                              "filled part")
        if filled_to < 0.9:
            self.assertColour(image, bar["x"] + bar["w"] * (filled_to + 1) / 2, middle, TRACK,
                              "empty part")

    # --- the cases --------------------------------------------------------------------------

    def test_load_listens_first_then_reads_the_state(self):
        self.load({"state": None})
        snapshot = self.snapshot()
        self.assertEqual(snapshot["calls"], [
            {"command": "listen", "args": {"event": "update-state", "target": "update"}},
            {"command": "mac_update_window", "args": {"action": "state"}},
        ])
        # Nothing stored: the load-time look stays.
        self.assertLook(snapshot, **LOAD_LOOK)
        self.assertLook(snapshot, documentTitle="Updating Pellora", barRole="progressbar",
                        barLabel="Update progress", statusLive="polite", markHidden="Tarvik")
        self.assertAlmostEqual(snapshot["fillShare"], 0.3, delta=0.01)
        self.assertLessEqual(snapshot["scrollHeight"], PROGRESS_VIEW[1])
        self.assertQuiet(snapshot)
        self.screenshot("load-nothing-stored")

    def test_downloading_without_a_usable_total_is_indeterminate(self):
        cases = [
            ("total-null-received-0", downloading(0, None), ""),
            ("total-0-received-0", downloading(0, 0), ""),
            ("total-null-received-1.5MB", downloading(1572864, None), "1.5 MB"),
            ("total-0-received-1.5MB", downloading(1572864, 0), "1.5 MB"),
            ("total-null-received-missing", downloading(None, None), ""),
        ]
        for name, state, amount in cases:
            with self.subTest(name):
                self.load({"state": state})
                snapshot = self.snapshot()
                self.assertLook(snapshot, **dict(LOAD_LOOK, version="Version 2.4.0",
                                                 amount=amount))
                self.assertAlmostEqual(snapshot["fillShare"], 0.3, delta=0.01)
                self.assertQuiet(snapshot)
                self.screenshot(f"downloading-{name}")

    def test_downloading_with_a_total_shows_the_share(self):
        cases = [
            ("quarter", downloading(1048576, 4194304), "25%", "25", 0.25,
             "1.0 MB of 4.0 MB"),
            ("nothing-yet", downloading(0, 4194304), "0%", "0", 0.0, "0.0 MB of 4.0 MB"),
            ("received-missing", downloading(None, 4194304), "0%", "0", 0.0,
             "0.0 MB of 4.0 MB"),
            ("one-decimal", downloading(1, 3), "33.3%", "33", 1 / 3, "0.0 MB of 0.0 MB"),
            ("rounds-half-up", downloading(1, 8), "12.5%", "13", 0.125, "0.0 MB of 0.0 MB"),
            ("more-than-announced", downloading(5000000, 4194304), "100%", "100", 1.0,
             "4.8 MB of 4.0 MB"),
        ]
        # The fill's width as the browser writes the style back: one decimal, ".0" dropped.
        for name, state, width, value_now, share, amount in cases:
            with self.subTest(name):
                self.load({"state": state})
                snapshot = self.snapshot()
                self.assertLook(snapshot, title="Updating Pellora", version="Version 2.4.0",
                                progressShown=True, failedShown=False, status="Downloading\u2026",
                                indeterminate=False, fillStyleWidth=width, valueNow=value_now,
                                amount=amount)
                self.assertAlmostEqual(snapshot["fillShare"], share, delta=0.01)
                self.assertQuiet(snapshot)
                image = self.screenshot(f"downloading-{name}")
                self.assertBar(image, snapshot, share)

    def test_installing_and_restarting_fill_the_bar(self):
        for phase, status in (("installing", "Installing\u2026"),
                              ("restarting", "Restarting\u2026"),
                              ("verifying", "Installing\u2026")):
            with self.subTest(phase):
                # Start from a download with its amount showing, then move on by event.
                self.load({"state": downloading(1048576, None)})
                self.emit({"version": "2.4.0", "phase": phase})
                snapshot = self.snapshot()
                self.assertLook(snapshot, title="Updating Pellora", status=status, amount="",
                                indeterminate=False, fillStyleWidth="100%", valueNow="100",
                                progressShown=True, failedShown=False)
                self.assertAlmostEqual(snapshot["fillShare"], 1.0, delta=0.01)
                self.assertQuiet(snapshot)
                image = self.screenshot(f"phase-{phase}")
                self.assertBar(image, snapshot, 1.0)

    def test_failed_view_offers_the_manual_installation(self):
        cases = [
            ("with-reason-and-detail",
             failed("The update could not be verified.", "signature mismatch for 2.4.0"),
             "The update could not be verified.", "Details: signature mismatch for 2.4.0"),
            ("empty-detail", failed("Pellora cannot replace itself where it is.", ""),
             "Pellora cannot replace itself where it is.", ""),
            ("empty-reason-and-detail", failed("", ""), "The update could not be installed.",
             ""),
            ("missing-reason-and-detail", failed(None, None),
             "The update could not be installed.", ""),
        ]
        for name, state, reason, detail in cases:
            with self.subTest(name):
                self.load({"state": state}, FAILED_VIEW)
                snapshot = self.snapshot()
                self.assertLook(snapshot, title="Update Pellora yourself",
                                version="Version 2.4.0", progressShown=False, failedShown=True,
                                reason=reason, detail=detail, steps=STEPS,
                                buttons=[["close", "Close"],
                                         ["download", "Download the installer"]],
                                focused="download")
                # Everything fits in the failed window, the primary button on the right.
                download, close = snapshot["download"], snapshot["close"]
                self.assertLess(close["x"] + close["w"], download["x"])
                self.assertLessEqual(download["y"] + download["h"], FAILED_VIEW[1] - 19)
                self.assertAlmostEqual(download["x"] + download["w"], FAILED_VIEW[0] - 24,
                                       delta=1)
                self.assertLessEqual(snapshot["scrollHeight"], FAILED_VIEW[1])
                self.assertQuiet(snapshot)
                image = self.screenshot(f"failed-{name}")
                self.assertColour(image, 3, 3, BACKGROUND, "page background")
                self.assertColour(image, download["x"] + 3, download["y"] + download["h"] / 2,
                                  GREEN, "primary button")
                self.assertColour(image, close["x"] + 3, close["y"] + close["h"] / 2, TRACK,
                                  "secondary button")

    def test_empty_version_shows_a_non_breaking_space(self):
        self.load({"state": downloading(0, None, version="")})
        self.assertEqual(self.snapshot()["version"], NBSP)
        self.emit(failed("r", "d", version=""))
        self.assertEqual(self.snapshot()["version"], NBSP)

    def test_a_later_update_brings_the_progress_view_back(self):
        self.load({"state": failed("The update could not be verified.", "x")}, FAILED_VIEW)
        self.emit(downloading(0, None, version="2.5.0"))
        snapshot = self.snapshot()
        self.assertLook(snapshot, **dict(LOAD_LOOK, version="Version 2.5.0"))
        self.assertQuiet(snapshot)
        self.screenshot("failed-then-downloading")

    def test_payloads_that_are_not_objects_change_nothing(self):
        self.load({"state": downloading(1048576, 4194304)})
        before = self.snapshot()
        for payload in (None, "failed", 5, True, [], [{"phase": "failed"}]):
            self.emit(payload)
        after = self.snapshot()
        for key in ("title", "version", "progressShown", "failedShown", "status", "amount",
                    "indeterminate", "valueNow", "fillStyleWidth", "reason", "detail"):
            self.assertEqual(after[key], before[key], key)
        self.assertQuiet(after)

    def test_buttons_and_escape_ask_for_their_actions(self):
        self.load({"state": failed("r", "d")}, FAILED_VIEW)
        snapshot = self.snapshot()
        self.click(snapshot["download"])
        self.click(snapshot["close"])
        self.press_escape()
        snapshot = self.snapshot()
        actions = [c["args"]["action"] for c in snapshot["calls"]
                   if c["command"] == "mac_update_window"]
        self.assertEqual(actions, ["state", "download", "close", "close"])
        self.assertQuiet(snapshot)

    def test_escape_does_nothing_while_the_update_runs(self):
        self.load({"state": downloading(10, 100)})
        self.press_escape()
        snapshot = self.snapshot()
        self.assertEqual([c["args"] for c in snapshot["calls"][1:]], [{"action": "state"}])

    def test_action_errors_go_to_the_console_except_escapes(self):
        self.load({"state": failed("r", "d"), "actionError": "no default browser"},
                  FAILED_VIEW)
        self.press_escape()
        snapshot = self.snapshot()
        self.assertEqual(snapshot["consoleErrors"], [])
        self.assertEqual(snapshot["rejections"], [])
        self.click(snapshot["download"])
        self.click(snapshot["close"])
        snapshot = self.snapshot()
        self.assertEqual(snapshot["consoleErrors"], ["no default browser", "no default browser"])
        self.assertEqual(snapshot["rejections"], [])

    def test_failed_calls_at_load_go_to_the_console(self):
        self.load({"listenError": "Command plugin:event|listen not allowed by ACL"})
        snapshot = self.snapshot()
        self.assertEqual([c["command"] for c in snapshot["calls"]], ["listen"],
                         "no state call without a listener")
        self.assertEqual(snapshot["consoleErrors"],
                         ["Command plugin:event|listen not allowed by ACL"])
        self.assertLook(snapshot, **LOAD_LOOK)

        self.load({"stateError": "the command ended without a reply"})
        snapshot = self.snapshot()
        self.assertEqual(snapshot["consoleErrors"], ["the command ended without a reply"])
        self.assertEqual(snapshot["rejections"], [])
        self.assertLook(snapshot, **LOAD_LOOK)

    def test_without_the_bridge_the_page_keeps_its_load_look(self):
        self.load({"bridge": False})
        snapshot = self.snapshot()
        self.assertEqual(snapshot["calls"], [])
        self.assertLook(snapshot, **LOAD_LOOK)
        self.assertQuiet(snapshot)
        self.screenshot("without-bridge")


def main():
    global CHROMIUM, STAND_IN
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True, help="the update page file")
    parser.add_argument("--artifacts", required=True, help="where the screenshots go")
    args, rest = parser.parse_known_args()
    CHROMIUM = cdp_pipe.find_chromium()
    if not CHROMIUM:
        print("SKIPPED: no Chromium installed (Debian package chromium; see scripts/install-deps)")
        return SKIPPED
    STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stand_in_bridge.js")
    UpdatePageTest.page_url = pathlib.Path(args.page).resolve().as_uri()
    UpdatePageTest.artifacts = pathlib.Path(args.artifacts)
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


CHROMIUM = None
STAND_IN = None

if __name__ == "__main__":
    sys.exit(main())
