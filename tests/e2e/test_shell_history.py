"""Documents the window shows again from its history, through the shell probe: two documents of
one origin walk back and forth, each kept whole while the other is shown; a document shown again
calls as it did before, with its replies and its commands' effects, and every call runs as the
call of the document that made it, also while the window is on its way to another."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "shell_probe"))

import harness  # noqa: E402
from probe_case import CALL_REFUSED, ProbeCase  # noqa: E402

ADDRESS = "app://localhost/history.html?"

# (document, how often it has been shown, whether it came back from the history's cache)
STEPS = [
    ("a", 1, False),  # the window's first document
    ("b", 1, False),  # a goes to b
    ("a", 2, True),   # the window steps back
    ("b", 2, True),   # and forward again
]


class HistoryCache(ProbeCase):
    def setUp(self):
        super().setUp()
        self.probe = self.start_probe(args=["--history"])

    def shown(self, page, show):
        return self.wait_for_report(
            lambda r: r["kind"] == "shown" and r["data"]["page"] == page
            and r["data"]["show"] == show,
            description=f"document {page} shown for the {show}. time")["data"]

    def test_a_document_shown_again_from_the_history_calls_as_before(self):
        first = {}
        for page, show, persisted in STEPS:
            with self.subTest(page=page, show=show):
                shown = self.shown(page, show)
                # Kept whole: the same script state, hidden once and shown from the cache.
                self.assertEqual(shown["persisted"], persisted, shown)
                if show == 1:
                    first[page] = shown["born"]
                    self.assertEqual(shown["hides"], [], shown)
                else:
                    self.assertEqual(shown["born"], first[page], shown)
                    self.assertEqual(shown["hides"], [True], shown)
                # Its calls get their replies, and a command that runs a script in the window
                # runs it in this document before replying.
                self.assertEqual(shown["echo"], {"ok": True, "value": {
                    "echo": f"{page} shown {show}", "window": "probe"}}, shown)
                self.assertEqual(shown["tell"], {"ok": True, "value": None}, shown)
                self.assertEqual(shown["told"], 1, shown)
                # Each call is taken as the shown document's.
                self.assertIn(f'probe: dispatched echo {{"text":"{page} shown {show}"}} from '
                              f"{ADDRESS}{page}", self.probe.stderr_text())

    def loops(self):
        return {page: self.wait_for_report(
            lambda r: r["kind"] == "loop" and r["data"]["page"] == page,
            description=f"the calls of document {page}")["data"]["loop"] for page in "ab"}

    def dispatched_echoes(self):
        prefix = 'probe: dispatched echo {"text":"'
        return [line[len(prefix):] for line in self.probe.stderr_text().splitlines()
                if line.startswith(prefix)]

    def test_a_document_calls_as_it_is_hidden_and_again_once_shown_again(self):
        # Each document calls all the time it runs, and once as it is hidden (where a page
        # saves what it must not lose); shown again, it reports after twenty more of its calls
        # passed. Until the next document commits, the hidden one is still the window's.
        for page, loop in self.loops().items():
            with self.subTest(page=page):
                self.assertGreater(loop["sentHidden"], 0, loop)
                self.assertEqual(loop["passedHidden"], loop["sentHidden"], loop)
                # It called before it was left and again after it came back.
                self.assertGreater(loop["before"], 0, loop)
                self.assertGreaterEqual(loop["passed"], loop["before"] + 20, loop)
        hidden = [line for line in self.dispatched_echoes() if " hidden" in line]
        self.assertNotEqual(hidden, [])

    def test_each_call_runs_as_the_call_of_the_document_that_made_it(self):
        # a calls while the window loads b, b while the window steps back to a and a again
        # while it steps forward to b: up to the new document's commit their calls may still
        # run, but as their own document's, never under the address the window is on its way
        # to.
        self.loops()
        wrong = [line for line in self.dispatched_echoes()
                 if not line.endswith(f'"}} from {ADDRESS}{line[0]}')]
        self.assertEqual(wrong, [])


# The moves the address document makes, in order, each followed by one call.
MOVES = ["start", "replaced", "pushed", "pushed elsewhere", "replaced elsewhere", "fragment",
         "fragment replaced", "back", "back twice", "forward", "window back", "window forward",
         "replaced after steps", "pushed after steps"]


class OwnAddresses(ProbeCase):
    def test_each_call_runs_at_the_address_its_document_moved_to(self):
        probe = self.start_probe(args=["--addresses"])
        calls = self.report_of("addresses")
        self.assertEqual([c["step"] for c in calls], MOVES)
        # The call it made as it was hidden ran at its last address, the next document's at
        # its own.
        last = calls[-1]["at"]
        next_calls = self.report_of("next")
        calls += next_calls + [{"step": "hidden", "at": last, "ok": True}]
        self.assertEqual(next_calls[0]["at"], "app://localhost/addresses.html?next")

        def dispatched_steps():
            prefix = 'probe: dispatched echo {"text":"'
            found = {}
            for line in probe.stderr_text().splitlines():
                if line.startswith(prefix):
                    text, _, document = line[len(prefix):].partition('"} from ')
                    step, _, at = text.rpartition(" ")
                    found[step] = (at, document)
            return found if all(call["step"] in found for call in calls) else None

        # Commands run on workers: the line of the call made as the document was hidden may
        # come after the next document's.
        dispatched = harness.wait_until(dispatched_steps, 20, "every call dispatched")
        for call in calls:
            with self.subTest(step=call["step"]):
                self.assertTrue(call["ok"], call)
                # The call ran under the address the document was at when it made it.
                at, document = dispatched[call["step"]]
                self.assertEqual(at, call["at"])
                self.assertEqual(document, call["at"])


RECOVER = "app://localhost/recover.html?"
LONGEST = 2 * 1024 * 1024
FAR = len(RECOVER) + 3 * 1024 * 1024


class LongAddresses(ProbeCase):
    def test_a_document_past_the_longest_address_calls_again_once_the_window_commits(self):
        # At an address too long to judge its calls by (one unit past the longest), a document
        # calls nothing, also once it moves back to a short one; the window's next commit of a
        # document, a reload or one shown again from the history's cache, lets calls pass again.
        probe = self.start_probe(args=["--recover"])
        first = self.report_of("first")
        self.assertEqual([(c["step"], c["at"], c["ok"], c.get("error")) for c in first], [
            ("start", RECOVER + "start", True, None),
            ("pushed longest", f"long {LONGEST}", True, None),
            ("pushed past the longest", f"long {LONGEST + 1}", False, CALL_REFUSED),
            ("pushed long", f"long {FAR}", False, CALL_REFUSED),
            ("replaced short", RECOVER + "short", False, CALL_REFUSED),
            ("stepped back", RECOVER + "short", False, CALL_REFUSED),
        ])
        second = self.report_of("second")
        self.assertEqual([(c["step"], c["at"], c["ok"], c.get("error")) for c in second], [
            ("reloaded", RECOVER + "short", True, None),
            ("long fragment", f"long {FAR + len('short#')}", False, CALL_REFUSED),
            ("fragment left", RECOVER + "short", False, CALL_REFUSED),
        ])
        self.assertEqual(self.report_of("next"), {
            "ok": True, "at": "app://localhost/recover-next.html"})
        # The document kept whole, its calls so far and one more as it is shown again.
        restored = self.report_of("restored")
        self.assertEqual([(c["step"], c["at"], c["ok"]) for c in restored[len(second):]],
                         [("restored true", RECOVER + "short", True)])
        # Each call that passed ran at the address its document was at.
        lines = probe.stderr_text().splitlines()
        for text, at in [("start", "start"), ("reloaded", "short"), ("restored true", "short")]:
            with self.subTest(call=text):
                self.assertIn(f'probe: dispatched echo {{"text":"{text}"}} from {RECOVER}{at}',
                              lines)
        self.assertIn('probe: dispatched echo {"text":"pushed longest"} from '
                      + RECOVER + "y" * (LONGEST - len(RECOVER)), lines)
        passed = [line[:200] for line in lines if line.startswith("probe: dispatched echo")]
        self.assertEqual(len(passed), 5, passed)


if __name__ == "__main__":
    harness.main()
