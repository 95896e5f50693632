"""The page bridge of the window shell, through the shell probe: a page's command call gets
its reply, the access check refuses what the tables do not grant, a frame of another origin
inside the page cannot call at all, and a page of another origin that sends the window back to
the built-in pages calls as itself to the end."""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "shell_probe"))

import harness  # noqa: E402
from probe_case import ProbeCase  # noqa: E402


# How long the page's longest runs of calls may take to report, on a loaded machine.
LONG_RUN = 120


class PageBridge(ProbeCase):
    def setUp(self):
        super().setUp()
        self.probe = self.start_probe()
        self.report_of("ready")

    def test_a_granted_command_gets_its_reply(self):
        echo = self.report_of("echo")
        self.assertEqual(echo, {"ok": True, "value": {"echo": "hello", "window": "probe"}})

    def test_every_kind_of_reply_value_reaches_the_page_as_itself(self):
        values = self.report_of("values")
        kinds = {type(None): "object", bool: "boolean", int: "number", float: "number",
                 str: "string", list: "object", dict: "object"}
        self.assertEqual(values["got"], [[kinds[type(v)], v] for v in values["sent"]])

    def test_a_bytes_payload_arrives_unchanged(self):
        self.assertEqual(self.report_of("bytes"), {"ok": True, "value": [1, 2, 3, 250]})

    def test_refusals_carry_the_shells_texts(self):
        cases = [
            ("forbidden", "Command forbidden not allowed by ACL"),
            ("missing", "Command missing not found"),
        ]
        for kind, text in cases:
            with self.subTest(kind):
                self.assertEqual(self.report_of(kind), {"ok": False, "error": text})
        self.assertNotIn("dispatched forbidden ", self.probe.stderr_text())

    def test_what_a_command_posts_to_the_main_thread_reaches_the_page_before_its_reply(self):
        self.assertEqual(self.report_of("told"), {"calls": 20, "untold": 0})

    def test_the_page_makes_its_calls_once_in_the_document_whose_reports_arrive(self):
        # The page's first report meets the service's certificate before the window trusts it,
        # and the window reloads the page: a check the document before had begun would be cut
        # short, and what its commands had the window do would reach the reloaded document.
        self.report_of("values")
        dispatched = [line.split()[2] for line in self.probe.stderr_lines()
                      if line.startswith("probe: dispatched ")]
        self.assertEqual([dispatched.count(name) for name in ("echo", "bytes", "tell")],
                         [1, 1, 20], dispatched)

    def test_a_frame_of_another_origin_cannot_call(self):
        frame = self.report_of("frame")
        # The bridge exists only in the top-level document.
        self.assertFalse(frame["hasGlobal"])
        self.assertEqual(frame["parentGlobal"], "SecurityError")
        # Every frame reaches a channel whose name it knows, but the bridge's name is random
        # and no frame can list the names: neither the old fixed name nor a listed one leads
        # to a channel.
        self.assertEqual(frame["names"], [], frame)
        self.assertFalse(frame["channel"], frame)
        # Nor can the top-level document's own scripts.
        self.assertEqual(self.report_of("page-channel"), {"names": [], "fixed": "undefined"})
        dispatched = [line for line in self.probe.stderr_text().splitlines()
                      if line.startswith("probe: dispatched echo ")]
        self.assertTrue(dispatched)
        self.assertFalse([line for line in dispatched if "from-frame" in line], dispatched)


class ReplyHandover(ProbeCase):
    def test_replies_around_the_end_of_the_main_threads_wait_go_to_their_calls_in_order(self):
        self.probe = self.start_probe(args=["--handover"])
        # Thousands of calls one after another: on a loaded machine they take a while.
        self.assertEqual(self.report_of("handover", timeout=LONG_RUN),
                         {"calls": 3135, "wrong": [], "untold": 0})
        self.assertTrue(self.probe.running())

    def test_a_reply_comes_after_every_script_its_command_had_the_page_run(self):
        # More scripts than the page's web process is handed at a time: the ones held back
        # still reach the page before the reply.
        self.probe = self.start_probe(args=["--handover"])
        self.assertEqual(self.report_of("marks", timeout=LONG_RUN),
                         {"calls": 300, "short": 0, "first": None})


class ReloadedPage(ProbeCase):
    def test_a_document_the_window_reloaded_away_from_can_call_nothing(self):
        # The document that asked for the reload goes on calling: the window keeps it running
        # beside the new one, at the same address, and none of its calls may run once the new
        # one has started.
        self.probe = self.start_probe(args=["--reload"])
        self.report_of("reloaded")
        lines = [line for line in self.probe.stderr_text().splitlines()
                 if line.startswith("probe: dispatched echo ")]
        started = lines.index('probe: dispatched echo {"text":"reloaded"} from '
                              "app://localhost/probe.html?reload")
        after = lines[started + 1:]
        self.assertIn('"text":"left"', "".join(lines[:started]))
        self.assertEqual([line for line in after if '"text":"left"' in line], [])
        self.assertEqual(len([line for line in after if '"text":"new ' in line]), 300)


class LeftForeignPage(ProbeCase):
    def test_a_page_of_another_origin_calls_as_itself_up_to_the_built_in_pages_commit(self):
        # The service's page calls without pause, also once it has sent the window back to the
        # built-in pages and up to when it is left: the tables grant it nothing, and none of its
        # calls may run as the built-in page's that the window goes on to.
        self.service.arrange({"/pricing": [{"run": """
            let sent = 0, refused = [];
            for (;;) {
              try { await window.probe.invoke('echo', {text: 'foreign ' + sent}); }
              catch (error) { if (refused.length < 3) refused.push(String(error)); }
              // Once it sent the window away it lets its web process run other tasks between
              // calls: the built-in page may run in the same process, and a page that never
              // does holds it.
              if (sent > 20) { await new Promise((resolve) => setTimeout(resolve, 0)); }
              if (++sent === 20) {
                await report('calling', {sent, refused});
                location.href = 'app://localhost/crossing.html?back';
              }
            }"""}]})
        probe = self.start_probe(args=["--crossing"])
        self.assertTrue(self.report_of("leaving")["ok"])
        calling = self.report_of("calling")
        self.assertEqual(calling["refused"], ["Command echo not allowed by ACL"] * 3, calling)
        back = self.report_of("back")
        self.assertEqual(back, {"ok": True, "value": {"echo": "back", "window": "probe"}})
        dispatched = [line for line in probe.stderr_text().splitlines()
                      if line.startswith("probe: dispatched echo ")]
        self.assertIn('probe: dispatched echo {"text":"back"} from '
                      "app://localhost/crossing.html?back", dispatched)
        self.assertEqual([line for line in dispatched if '"text":"foreign' in line], [])


if __name__ == "__main__":
    harness.main()
