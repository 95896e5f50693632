"""The e2e ground the later tests stand on: the test's own namespace and display, the demo
service over HTTPS with the test authority, its reports and controls, and the recorder of
addresses handed to default handlers."""

import ctypes
import ctypes.util
import fcntl
import http.client
import json
import os
import shutil
import socket
import ssl
import pathlib
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

import harness
from harness import display as display_module

USER_AGENT = "pellora-e2e-check/1"


class DemoServiceTest(harness.E2ETestCase):
    def test_runs_in_a_namespace_of_its_own_with_a_private_bus(self):
        links = self.run_tool("ip", "-o", "link", "show")
        self.assertEqual(links.returncode, 0, links.stderr)
        self.assertEqual([line.split(":")[1].strip() for line in links.stdout.splitlines()], ["lo"])
        bus = self.run_tool("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId")
        self.assertEqual(bus.returncode, 0, bus.stderr)

    def test_pages_are_served_over_https(self):
        pages = [
            ("/", "Short links and QR codes"),
            ("/login", 'id="sign-in-form"'),
            ("/signup", 'id="sign-up-form"'),
            ("/dashboard", "<h1>Dashboard</h1>"),
            ("/dashboard?tab=recent", "<h1>Dashboard</h1>"),
            ("/links", "<h1>Links</h1>"),
            ("/analytics", "<h1>Analytics</h1>"),
            ("/pricing", "$9"),
            ("/settings/billing", '<strong id="section">billing</strong>'),
            ("/settings/team", '<strong id="section">team</strong>'),
        ]
        for path, expected in pages:
            with self.subTest(path=path):
                answer = self.service.get(path, {"User-Agent": USER_AGENT})
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.headers["Content-Type"], "text/html; charset=utf-8")
                body = answer.text()
                self.assertIn(expected, body)
                for script in ("/static/report.js", "/static/page.js"):
                    self.assertIn(f'src="{script}"', body)
                self.assertIn("#0a0a0a", self.service.get("/static/demo.css").text())
        self.assertNotIn("demo-flow.js", self.service.get("/login").text(),
                         "the sign-in stand-in is only on with demo_flow")

        for path in ("/nothing", "/Dashboard", "/dashboard/", "/dashboard/x", "/settings",
                     "/settings/", "/settings/a/b", "/downloads/missing.json", "/static/none.js",
                     "/static/../service.py"):
            with self.subTest(path=path):
                self.assertEqual(self.service.get(path).status, 404)

        logged = [(r["method"], r["path"]) for r in self.service.requests()
                  if r["user_agent"] == USER_AGENT]
        self.assertEqual(logged, [("GET", path) for path, _ in pages])
        self.assertFalse([r for r in self.service.requests() if r["path"].startswith("/__")],
                         "the endpoints tests poll stay out of the request log")

    def test_reports_are_kept_in_order_and_read_back(self):
        first = self.service.request("POST", "/__report",
                                     json.dumps({"kind": "page-load", "data": {"n": 1},
                                                 "page": "/links?x=1"}).encode(),
                                     {"Content-Type": "application/json", "User-Agent": USER_AGENT})
        self.assertEqual((first.status, first.json()), (200, {"seq": 1}))
        # Without "page", the path comes from the page that sent it.
        second = self.service.request("POST", "/__report",
                                      json.dumps({"kind": "invoke", "data": None}).encode(),
                                      {"Referer": "https://localhost/settings/team?a=b"})
        self.assertEqual(second.json(), {"seq": 2})

        reports = self.service.reports()
        self.assertEqual([(r["seq"], r["kind"], r["data"], r["path"]) for r in reports],
                         [(1, "page-load", {"n": 1}, "/links?x=1"), (2, "invoke", None, "/settings/team")])
        self.assertEqual(reports[0]["user_agent"], USER_AGENT)
        self.assertLessEqual(reports[0]["time"], reports[1]["time"])
        self.assertEqual([r["seq"] for r in self.service.reports(since=1)], [2])
        self.assertEqual(self.service.reports(since=2), [])
        found = self.wait_for_report(lambda r: r["kind"] == "invoke")
        self.assertEqual(found["seq"], 2)
        with self.assertRaises(harness.WaitTimeout):
            self.wait_for_report(lambda r: r["kind"] == "never-sent", timeout=0.5)

        refused = [
            (b"not json", 400),
            (b'{"data": 1}', 400),
            (b'{"kind": 7}', 400),
            (b"[]", 400),
            (b"\xff\xfe", 400),
        ]
        for body, status in refused:
            with self.subTest(body=body[:20]):
                answer = self.service.request("POST", "/__report", body,
                                              {"Content-Type": "application/json"})
                self.assertEqual(answer.status, status)
        # A body above the limit is refused from its announced length, before it is read.
        oversized = self.service.connection()
        oversized.putrequest("POST", "/__report")
        oversized.putheader("Content-Length", str((1 << 20) + 1))
        oversized.endheaders()
        self.assertEqual(oversized.getresponse().status, 413)
        oversized.close()
        self.assertEqual(self.service.get("/__reports?since=x").status, 400)
        self.assertEqual(len(self.service.reports()), 2, "refused reports are not stored")

    def test_certificate_is_really_verified(self):
        # The machine's own trust store does not know the test authority.
        with self.assertRaises(urllib.error.URLError) as refused:
            urllib.request.build_opener(urllib.request.ProxyHandler({})).open(
                "https://localhost/", timeout=10)
        self.assertIsInstance(refused.exception.reason, ssl.SSLCertVerificationError)

        # The test authority vouches for localhost only.
        for server_name, accepted in (("localhost", True), ("app.tarvik.example", False)):
            with self.subTest(server_name=server_name):
                with socket.create_connection(("127.0.0.1", 443), timeout=10) as raw:
                    if accepted:
                        with self.service.tls.wrap_socket(raw, server_hostname=server_name) as tls:
                            self.assertIn(tls.version(), ("TLSv1.2", "TLSv1.3"))
                    else:
                        with self.assertRaises(ssl.SSLCertVerificationError):
                            self.service.tls.wrap_socket(raw, server_hostname=server_name)

    def test_service_goes_offline_and_comes_back(self):
        kept = self.service.post_json("/__report", {"kind": "before"})
        self.assertEqual(kept.status, 200)
        open_connection = self.service.connection()
        open_connection.request("GET", "/dashboard")
        self.assertEqual(open_connection.getresponse().read().count(b"Dashboard") > 0, True)

        self.service.go_offline()
        for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            with self.subTest(host=host), self.assertRaises(ConnectionRefusedError):
                socket.create_connection((host, 443), timeout=5).close()
        with self.assertRaises(urllib.error.URLError):
            self.service.get("/")
        # A connection opened before going offline is closed too (no keep-alive survives).
        with self.assertRaises((http.client.HTTPException, OSError)):
            open_connection.request("GET", "/dashboard")
            open_connection.getresponse().read()
        open_connection.close()

        self.service.go_online()
        self.assertEqual(self.service.get("/").status, 200)
        self.assertEqual([r["kind"] for r in self.service.reports()], ["before"],
                         "going offline keeps the reports")

        # Stopping the process ends it; a new one starts with empty journals.
        first_pid = self.service.pid
        self.service.stop()
        self.assertFalse(self.service.running())
        with self.assertRaises(urllib.error.URLError):
            self.service.get("/")
        self.service.start()
        self.assertNotEqual(self.service.pid, first_pid)
        self.assertEqual(self.service.reports(), [])

    def test_downloads_come_from_the_tests_folder(self):
        manifest = json.dumps({"version": "9.9.9"}).encode()
        url = self.service.add_download("mac/latest.json", manifest)
        self.assertEqual(url, "https://localhost/downloads/mac/latest.json")
        answer = self.service.get("/downloads/mac/latest.json")
        self.assertEqual((answer.status, answer.headers["Content-Type"], answer.body),
                         (200, "application/json", manifest))
        archive = bytes(range(256)) * 1024
        self.service.add_download("Pellora.app.tar.gz", archive)
        self.assertEqual(self.service.get("/downloads/Pellora.app.tar.gz").body, archive)

        (self.service.downloads_dir / ".hidden").write_text("x")
        (self.service.downloads_dir / "outside.json").symlink_to(self.paths.ca_file)
        for path in ("/downloads/.hidden", "/downloads/outside.json", "/downloads/../demo-service.ready",
                     "/downloads/mac/../../demo-service.ready", "/downloads/mac/", "/downloads/"):
            with self.subTest(path=path):
                self.assertEqual(self.service.get(path).status, 404)

    def test_pages_get_the_steps_arranged_for_their_path(self):
        steps = [{"invoke": "mac_auth_state", "args": {"signedIn": True, "path": "/links"}}]
        self.service.arrange({"/login": steps})
        self.assertEqual(self.service.get("/__scenario?path=/login").json(), {"steps": steps})
        self.assertEqual(self.service.get("/__scenario?path=/links").json(), {"steps": []})
        self.service.arrange({})
        self.assertEqual(self.service.get("/__scenario?path=/login").json(), {"steps": []})
        for bad in ([], {"/login": {"invoke": "x"}}, {"/login": ["x"]}):
            with self.subTest(bad=bad):
                self.assertEqual(self.service.post_json("/__scenario", bad).status, 400)

    def test_display_takes_screenshots(self):
        info = self.run_tool("xdpyinfo")
        self.assertEqual(info.returncode, 0, info.stderr)
        self.assertIn("1920x1080 pixels", info.stdout)
        path = self.screenshot("empty-screen")
        self.assertEqual(path, self.paths.artifacts_dir / self.artifacts_name() / "empty-screen.png")
        header = path.read_bytes()[:24]
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", header[16:24]), (1920, 1080))

    def test_a_display_started_in_another_namespace_meanwhile_has_a_number_of_its_own(self):
        # What another test running at once would start: its own namespace and display. Two
        # servers of one number share the files kept under it, the compiled keymap among them.
        code = ("import pathlib, sys\n"
                f"sys.path.insert(0, {str(pathlib.Path(harness.__file__).parents[1])!r})\n"
                "from harness.display import Display\n"
                "display = Display(pathlib.Path(sys.argv[1]))\n"
                "print(display.name, flush=True)\n"
                "sys.stdin.read()\n"
                "display.stop()\n")
        other = subprocess.Popen([*harness.namespace.unshare_command(), "--", sys.executable, "-B",
                                  "-c", code, str(self.work)], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        try:
            other_name = other.stdout.readline().strip()
        finally:
            other.stdin.close()
            other.stdout.close()
            self.assertEqual(other.wait(timeout=30), 0)
        self.assertRegex(other_name, r"^:\d+$")
        self.assertNotEqual(other_name, self.display.name)

    def test_a_window_search_sees_a_shown_window_while_another_client_destroys_its_own(self):
        env = self.program_env()
        steady = subprocess.Popen(["xmessage", "-title", "steady", "stays"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(steady.wait)
        self.addCleanup(steady.kill)
        self.display.wait_for_window("steady")
        stop = threading.Event()
        churn = threading.Thread(target=_churn_windows, args=(self.display.name, stop))
        churn.start()
        try:
            found = [len(self.display.find_windows("steady")) for _ in range(100)]
        finally:
            stop.set()
            churn.join()
        self.assertEqual(found, [1] * len(found))

    def test_default_handlers_record_what_they_are_given(self):
        folder = self.work / "Downloads"
        folder.mkdir()
        cases = [
            ("https://example.org/a?b=c", "browser", "https://example.org/a?b=c"),
            ("http://example.org/", "browser", "http://example.org/"),
            ("mailto:team@example.org", "mail", "mailto:team@example.org"),
            ("tel:+15550100", "phone", "tel:+15550100"),
            # A local folder reaches its handler as a path, whichever form it was opened by.
            (str(folder), "files", str(folder)),
            (folder.as_uri(), "files", str(folder)),
        ]
        for index, (target, handler, uri) in enumerate(cases):
            with self.subTest(target=target):
                result = self.run_tool("gio", "open", target)
                self.assertEqual(result.returncode, 0, result.stderr)
                harness.wait_until(lambda n=index: len(self.xdg.opened()) > n, 20, f"{target} to be opened")
                self.assertEqual(self.xdg.opened()[index], {"handler": handler, "uri": uri})
        self.assertEqual(len(self.xdg.opened()), len(cases))


def _gone_process_id():
    """The id of a process that has ended."""
    ended = subprocess.Popen(["true"])
    ended.wait()
    return ended.pid


class DisplayNumbers(unittest.TestCase):
    """The display number a test's server takes, among the files that other servers and tests
    left in the folder of the servers' lock files."""

    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="pellora-e2e-numbers-"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def lock_file(self, number, content):
        # A server's lock file holds its process id, as ten digits and a newline.
        (self.folder / f".X{number}-lock").write_text(content)

    def reservation(self, number):
        return self.folder / f".pellora-e2e-display-{number}"

    def held_by_another_test(self, number):
        held = os.open(self.reservation(number), os.O_RDONLY | os.O_CREAT, 0o644)
        self.addCleanup(os.close, held)
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)

    def test_the_first_number_nothing_holds(self):
        cases = [
            ("nothing there", lambda: None, 1),
            ("a running server's lock", lambda: self.lock_file(1, f"{os.getpid():10d}\n"), 2),
            # What a server killed before its clean-up leaves; the server itself takes the
            # number again, removing the file.
            ("the lock of a server that has ended",
             lambda: self.lock_file(1, f"{_gone_process_id():10d}\n"), 1),
            ("a lock file that names no process", lambda: self.lock_file(1, "x\n"), 2),
            ("another test's reservation", lambda: self.held_by_another_test(1), 2),
            # Something of another user that this one cannot open.
            ("a reservation that cannot be opened", lambda: self.reservation(1).mkdir(), 2),
            ("a pipe under a reservation's name", lambda: os.mkfifo(self.reservation(1)), 2),
        ]
        for what, arrange, expected in cases:
            with self.subTest(what):
                for entry in self.folder.iterdir():
                    shutil.rmtree(entry) if entry.is_dir() else entry.unlink()
                arrange()
                number, reservation = display_module._reserve_display_number(self.folder,
                                                                             range(1, 4))
                os.close(reservation)
                self.assertEqual(number, expected)

    def test_a_run_with_its_own_temporary_folder_sees_the_servers_of_every_run(self):
        # The servers keep what they have under their numbers in /tmp whatever TMPDIR says, and
        # the tests of every run keep their reservations beside it: a run that kept them in a
        # TMPDIR of its own would take the numbers the tests of other runs hold.
        private = self.folder / "tmp"
        private.mkdir()
        code = ("import pathlib, sys\n"
                f"sys.path.insert(0, {str(pathlib.Path(harness.__file__).parents[1])!r})\n"
                "from harness.display import _reserve_display_number\n"
                "number, reservation = _reserve_display_number()\n"
                "print(number, flush=True)\n"
                "sys.stdin.read()\n")
        other = subprocess.Popen([sys.executable, "-B", "-c", code], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True,
                                 env=dict(os.environ, TMPDIR=str(private)))
        try:
            number = int(other.stdout.readline())
            self.assertEqual(list(private.iterdir()), [])
            probe = os.open(f"/tmp/.pellora-e2e-display-{number}", os.O_RDONLY)
            try:
                with self.assertRaises(BlockingIOError):
                    fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
            finally:
                os.close(probe)
        finally:
            other.stdin.close()
            other.stdout.close()
            other.wait(timeout=30)


def _churn_windows(display_name, stop):
    """Makes and destroys shown windows, each with many children, until stop is set: the short
    lived windows a program makes while a test reads the window tree."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                         ctypes.c_ulong, ctypes.c_ulong]
    xlib.XMapWindow.argtypes = xlib.XMapSubwindows.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display_name.encode())
    if not connection:
        raise AssertionError(f"cannot open the display {display_name}")
    try:
        root = xlib.XDefaultRootWindow(connection)
        while not stop.is_set():
            window = xlib.XCreateSimpleWindow(connection, root, 0, 0, 200, 200, 0, 0, 0)
            for i in range(50):
                xlib.XCreateSimpleWindow(connection, window, i, i, 10, 10, 0, 0, 0)
            xlib.XMapSubwindows(connection, window)
            xlib.XMapWindow(connection, window)
            xlib.XSync(connection, 0)
            xlib.XDestroyWindow(connection, window)
            xlib.XSync(connection, 0)
    finally:
        xlib.XCloseDisplay(connection)


if __name__ == "__main__":
    harness.main()
