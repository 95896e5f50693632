"""Start-up as a user meets it: the hidden main window coming forward on its own, the offline
notice of the start page and its Retry button, a second launch, the user agent of the service
windows, and which window frames survive a restart."""

import json
import socket
import subprocess
import threading
import time
import types

import harness
from pellora_case import MAIN, SIGNIN, USER_AGENT, PelloraCase, is_invoke, window_requests

RETRY_GREEN = (0x4C, 0xFF, 0x3A)
# The Retry button while disabled: the same green at half opacity on the page's #0a0a0a.
RETRY_DIMMED = (0x2B, 0x85, 0x22)
FALLBACK_SECONDS = 6.0
# The inner size the program gives the sign-in window.
SIGNIN_INNER_SIZE = [460, 640]


class MainWindowFallback(PelloraCase):
    """The demo pages do not report the sign-in state here (no demo flow)."""

    def test_main_comes_forward_after_six_seconds_on_the_service_page(self):
        started = time.monotonic()
        self.start_program()
        home = self.wait_page_load("/")
        self.assertEqual(home["data"]["href"], "https://localhost/")
        self.assertTrue(home["data"]["bridge"], home)
        self.assertTrue(self.exists(MAIN), "the main window was not created")
        self.assertFalse(self.visible(MAIN), "the main window was shown before the fallback")
        self.screenshot("1-service-page-loaded-main-hidden")

        self.wait_visible(MAIN, timeout=30)
        # The fallback waits 6 s from setup, which comes after the process started.
        self.assertGreaterEqual(time.monotonic() - started, FALLBACK_SECONDS)
        self.screenshot("2-main-forward", shows={MAIN: harness.PAGE_BACKGROUND})
        reports = self.service.reports()
        self.assertFalse([r for r in reports if r["kind"] == "invoke"], reports)
        self.assertEqual([r["path"] for r in reports if r["kind"] == "page-load"], ["/"])
        self.assertFalse(self.exists(SIGNIN))

    def test_every_request_of_a_service_window_carries_the_user_agent(self):
        self.service.arrange({"/": [{"invoke": "mac_auth_state", "args": {"signedIn": False}}]})
        self.start_program()
        self.wait_page_load("/")
        self.wait_visible(SIGNIN)
        self.wait_page_load("/login")
        requests = window_requests(self.service.requests())
        paths = {r["path"] for r in requests}
        # The start page's check, the page of "main" and the sign-in window's page with their
        # scripts and style sheet.
        for expected in ("/", "/login", "/static/report.js", "/static/page.js",
                         "/static/demo.css"):
            self.assertIn(expected, paths)
        wrong = [(r["path"], r["user_agent"]) for r in requests if r["user_agent"] != USER_AGENT]
        self.assertEqual(wrong, [])
        self.assertTrue(all(r["user_agent"] == USER_AGENT for r in self.service.reports()))


class BlackHole:
    """Accepts TCP connections on port 443 of both loopback addresses and never answers, so a
    request to https://localhost hangs until its client gives up. Counts the connections."""

    def __init__(self):
        self.connections = 0
        self._lock = threading.Lock()
        self._accepted = []
        self._listeners = []
        for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            listener = socket.socket(family, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            if family == socket.AF_INET6:
                listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            listener.bind((host, 443))
            listener.listen(16)
            self._listeners.append(listener)
            threading.Thread(target=self._accept, args=(listener,), daemon=True).start()

    def _accept(self, listener):
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            with self._lock:
                self.connections += 1
                self._accepted.append(connection)

    def count(self):
        with self._lock:
            return self.connections

    def close(self):
        for listener in self._listeners:
            try:
                listener.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            listener.close()
        with self._lock:
            for connection in self._accepted:
                connection.close()


class OfflineNotice(PelloraCase):
    start_service = False

    def _retry_button(self, window, colour):
        return self.find_colour_block(window, colour)

    def _wait_button(self, window, colour, description, timeout=20):
        return harness.wait_until(lambda: self._retry_button(window, colour), timeout,
                                  description, interval=0.2)

    @staticmethod
    def _centre(box):
        return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2

    def test_offline_notice_retry_and_recovery(self):
        program = self.start_program()
        # Nothing reports while the service is down: the fallback brings "main" forward.
        main = self.wait_visible(MAIN, timeout=30)
        # The window takes its size as its menu bar joins it; the page is laid out again then.
        self.settled_geometry(main)
        retry = self._wait_button(main, RETRY_GREEN, "the offline notice's Retry button")
        self.screenshot("1-offline-notice", shows={MAIN: "#0a0a0a"})

        # The next check hangs: the button says "Connecting" (wider) and is disabled (dimmed).
        hole = BlackHole()
        self.addCleanup(hole.close)
        self.click_at(*self._centre(retry))
        harness.wait_until(lambda: hole.count() >= 1, 20, "the Retry check to connect")
        connecting = self._wait_button(main, RETRY_DIMMED, "the disabled Connecting button")
        self.screenshot("2-connecting", shows={MAIN: "#0a0a0a"})
        self.assertIsNone(self._retry_button(main, RETRY_GREEN), "the button is still enabled")
        self.assertGreater(connecting[2] - connecting[0], retry[2] - retry[0],
                           "the button does not show the longer text Connecting")
        checks_before = hole.count()
        # Pressing again while it connects starts no second check.
        for _ in range(2):
            self.click_at(*self._centre(connecting))
        # The check gives up after 8 s and the button is Retry again.
        back = self._wait_button(main, RETRY_GREEN, "the Retry button to come back", timeout=30)
        self.assertEqual(back, retry)
        self.assertEqual(hole.count(), checks_before,
                         "pressing the disabled button started another check")
        self.screenshot("3-offline-again", shows={MAIN: "#0a0a0a"})
        self.assertEqual(self.service.running(), False)

        # Once the service answers, Retry moves on to the service's page.
        hole.close()
        self.service.start()
        self.click_at(*self._centre(back))
        home = self.wait_page_load("/")
        self.assertEqual(home["data"]["href"], "https://localhost/")
        self.assertTrue(home["data"]["bridge"])
        self.wait_visible(MAIN)
        self.screenshot("4-service-page", shows={MAIN: harness.PAGE_BACKGROUND})
        self.assertTrue(program.running())


def make_impostor_pki(directory, authority_dir=None, host="localhost"):
    """A server certificate for `host` in `directory` (as server.pem/server.key, the demo
    service's names), signed by the authority of `authority_dir`, or by a new authority that
    carries the test authority's name but a key of its own. Returns the authority's PEM file."""
    directory.mkdir(parents=True, exist_ok=True)
    def run(*argv):
        subprocess.run(argv, check=True, capture_output=True)
    if authority_dir is None:
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
            "-subj", "/CN=Pellora Test Authority",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", str(directory / "ca.key"), "-out", str(directory / "ca.pem"))
        authority_dir = directory
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={host}",
        "-keyout", str(directory / "server.key"), "-out", str(directory / "server.csr"))
    (directory / "server.ext").write_text(
        f"subjectAltName=DNS:{host}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", str(directory / "server.csr"),
        "-CA", str(authority_dir / "ca.pem"), "-CAkey", str(authority_dir / "ca.key"),
        "-CAcreateserial", "-CAserial", str(directory / "ca.srl"), "-days", "30",
        "-extfile", str(directory / "server.ext"), "-out", str(directory / "server.pem"))
    return authority_dir / "ca.pem"


class ImpostorService(harness.DemoService):
    """The demo service on https://localhost with a certificate the program must not trust;
    the test reads its journals trusting that certificate's authority, whatever its host."""

    def __init__(self, paths, log_dir, work_dir, pki_dir, authority_pem):
        super().__init__(types.SimpleNamespace(pki_dir=pki_dir, ca_file=authority_pem,
                                               demo_service=paths.demo_service),
                         log_dir, work_dir)
        import urllib.request
        self.tls.check_hostname = False
        self._opener = urllib.request.build_opener(
            urllib.request.ProxyHandler({}), urllib.request.HTTPSHandler(context=self.tls))


class ServiceCertificates(PelloraCase):
    """The build trusts its own authority for its service host alone: a certificate from
    another authority, even one of the same name, or the authority's certificate for another
    host, never loads a service page, neither when the program checks the host as it starts
    nor when the first page's load fails on it."""

    start_service = False

    def test_a_certificate_the_build_does_not_vouch_for_loads_nothing(self):
        cases = {
            "another authority of the same name": None,
            "the build's authority, for another host": self.paths.pki_dir,
        }
        for case, authority in cases.items():
            with self.subTest(case):
                work = self.work / case.replace(" ", "-").replace(",", "").replace("'", "")
                pki = work / "pki"
                pem = make_impostor_pki(pki, authority, "localhost" if authority is None
                                        else "elsewhere.test")
                impostor = ImpostorService(self.paths, self.artifacts, work, pki, pem)
                self.addCleanup(impostor.stop)
                impostor.start()
                program = self.start_program(name="pellora-" + work.name)
                try:
                    main = self.wait_visible(MAIN, timeout=30)
                    # The start page gave up on the service: its offline notice offers Retry.
                    harness.wait_until(lambda: self.find_colour_block(main, RETRY_GREEN), 20,
                                       "the offline notice's Retry button", interval=0.2)
                    self.screenshot("offline-" + work.name, shows={MAIN: "#0a0a0a"})
                    self.assertEqual(impostor.requests(), [])
                    self.assertEqual(impostor.reports(), [])
                    self.press_keys("ctrl+q", window=main)
                    self.assertEqual(program.wait(20), 0, program.stderr_text())
                finally:
                    program.stop()
                    impostor.stop()


class SecondLaunch(PelloraCase):
    def test_a_second_launch_brings_the_running_one_forward(self):
        self.service.arrange({"/": [{"invoke": "mac_auth_state", "args": {"signedIn": True}}]})
        first = self.start_program(name="pellora-first")
        self.wait_for_report(is_invoke("mac_auth_state", "/"))
        main = self.wait_visible(MAIN)
        self.close_request(main)
        self.wait_hidden(MAIN)
        self.assertTrue(self.exists(MAIN), "a close request destroyed the main window")
        self.screenshot("1-main-closed")
        seq = self.service.last_seq()

        second = self.start_program(name="pellora-second")
        self.assertEqual(second.wait(30), 0, second.stderr_text())
        self.assertEqual(self.wait_visible(MAIN), main, "another main window came forward")
        self.screenshot("2-main-back", shows={MAIN: harness.PAGE_BACKGROUND})
        self.assertTrue(first.running(), first.stderr_text())
        # The second process loaded nothing: no new page reported.
        self.assertEqual([r for r in self.service.reports(seq) if r["kind"] == "page-load"], [])


class WindowFrames(PelloraCase):
    def _quit(self, program, window):
        self.press_keys("ctrl+q", window=window)
        self.assertEqual(program.wait(20), 0, program.stderr_text())

    def _move(self, window, x, y, width=None, height=None):
        moved = self.run_tool("xdotool", "windowmove", "--sync", window, x, y)
        self.assertEqual(moved.returncode, 0, moved.stderr)
        if width:
            self.assertEqual(self.run_tool("xdotool", "windowsize", "--sync", window, width,
                                           height).returncode, 0)

    def _wait_final_frame(self, window, since):
        """The sign-in window's geometry once its page sees the window's inner size: the frame
        is centred on the first allocation and then grows until the web view has that size,
        and the window cannot be resized after that."""
        self.wait_for_report(
            lambda r: (r["kind"] in ("page-load", "resize") and r["path"] == "/login"
                       and r["data"]["viewport"] == SIGNIN_INNER_SIZE),
            since=since, description=f"the sign-in page at {SIGNIN_INNER_SIZE}")
        return self.geometry(window)

    def test_main_keeps_its_size_and_position_across_restarts(self):
        self.service.arrange({"/": [{"invoke": "mac_auth_state", "args": {"signedIn": True}}]})
        first = self.start_program(name="pellora-first")
        main = self.wait_visible(MAIN)
        # A new window is sized again while its bars settle: moved before that, it could be
        # given its first size back.
        initial = self.settled_geometry(main)
        since = self.service.last_seq()
        self._move(main, 140, 90, 1100, 760)
        harness.wait_until(lambda: self.geometry(main)[2:] == (1100, 760), 10,
                           "the main window to take its new size")
        # The display has the new frame at once; the program has it once its page is laid out
        # at the new size (a quit before that would store the size the program still knew).
        self.wait_for_report(
            lambda r: (r["kind"] == "resize" and r["path"] == "/"
                       and r["data"]["viewport"][0] <= 1100 and r["data"]["viewport"][1] <= 760),
            since=since, description="the main page laid out at the new size")
        moved = self.geometry(main)
        self.assertNotEqual(moved, initial)
        self._quit(first, main)
        self.assertIn("main", self.stored_geometry())

        second = self.start_program(name="pellora-second")
        main = self.wait_visible(MAIN)
        try:
            harness.wait_until(lambda: self.geometry(main) == moved, 10, f"main at {moved}")
        except harness.WaitTimeout:
            self.fail(f"main came back at {self.geometry(main)}, not {moved}; "
                      f"stored: {self.stored_geometry()}")
        self.screenshot("main-restored", shows={MAIN: harness.PAGE_BACKGROUND})
        self._quit(second, main)

    def test_a_launch_that_ends_with_main_off_screen_keeps_its_frame(self):
        """Two ways "main" is off screen at quit: never shown (signed out from the start), and
        shown, then hidden by a sign-out. Either way the frame stored before survives exactly
        and "main" comes back there."""
        self.service.arrange({"/": [{"invoke": "mac_auth_state", "args": {"signedIn": True}}]})
        first = self.start_program(name="pellora-first")
        main = self.wait_visible(MAIN)
        self.settled_geometry(main)  # sized again while its bars settle, before it is moved
        self._move(main, 140, 90, 1100, 760)
        harness.wait_until(lambda: self.geometry(main)[2:] == (1100, 760), 10,
                           "the main window to take its new size")
        moved = self.settled_geometry(main)
        self._quit(first, main)
        stored = self.stored_geometry()["main"]

        signed_out = {"/": [{"invoke": "mac_auth_state", "args": {"signedIn": False}}]}
        signed_in = {"/": [{"invoke": "mac_auth_state", "args": {"signedIn": True}}]}
        for case in ("never shown", "shown, then hidden"):
            with self.subTest(case):
                self.service.arrange(signed_in if case.startswith("shown") else signed_out)
                program = self.start_program(name="pellora-" + case.replace(",", "").replace(" ", "-"))
                if case.startswith("shown"):
                    main = self.wait_visible(MAIN)
                    harness.wait_until(lambda: self.geometry(main) == moved, 10, f"main at {moved}")
                    seq = self.service.last_seq()
                    self.service.arrange(signed_out)
                    self.press_keys("ctrl+r", window=main)
                    self.wait_for_report(is_invoke("mac_auth_state", "/"), since=seq)
                    self.wait_hidden(MAIN)
                signin = self.wait_visible(SIGNIN)
                self.assertFalse(self.visible(MAIN))
                self._quit(program, signin)
                self.assertEqual(self.stored_geometry()["main"], stored)

        self.service.arrange(signed_in)
        last = self.start_program(name="pellora-last")
        main = self.wait_visible(MAIN)
        harness.wait_until(lambda: self.geometry(main) == moved, 10, f"main at {moved}")
        self._quit(last, main)

    def test_a_stored_frame_that_does_not_fit_the_screen_opens_on_it(self):
        """Frames from a screen gone since or an edited file: "main" opens where the user can
        see it, no larger than the screen, and the toolkit is never handed an impossible size."""
        screen_width, screen_height = self.display.screen_size()
        directory = self.geometry_file().parent
        directory.mkdir(parents=True, exist_ok=True)
        self.service.arrange({"/": [{"invoke": "mac_auth_state", "args": {"signedIn": True}}]})
        cases = {
            "on a screen gone since": {"width": 900, "height": 700, "x": 5000, "y": 3000},
            "far above and left": {"width": 900, "height": 700, "x": -20000, "y": -20000},
            "larger than the screen": {"width": 100000, "height": 90000, "x": 0, "y": 0},
            "no size": {"width": -50, "height": 0, "x": 30, "y": 40},
        }
        for case, frame in cases.items():
            with self.subTest(case):
                self.geometry_file().write_text(json.dumps({"main": frame}), encoding="utf-8")
                since = self.service.last_seq()
                program = self.start_program(name="pellora-" + case.replace(" ", "-"))
                main = self.wait_visible(MAIN)
                viewport = self.wait_page_load("/", since=since)["data"]["viewport"]
                x, y, width, height = self.settled_geometry(main)
                self._quit(program, main)
                self.assertTrue(x < screen_width and x + width > 0 and y < screen_height
                                and y + height > 0, f"main at {(x, y, width, height)}")
                self.assertLessEqual(viewport[0], screen_width)
                self.assertLessEqual(viewport[1], screen_height)
                for complaint in ("Gtk-CRITICAL", "Gdk-CRITICAL", "Gtk-WARNING", "Gdk-WARNING"):
                    self.assertNotIn(complaint, program.stderr_text())

    def test_the_sign_in_window_frame_is_never_stored(self):
        self.service.arrange({"/": [{"invoke": "mac_auth_state", "args": {"signedIn": False}}]})
        first = self.start_program(name="pellora-first")
        signin = self.wait_visible(SIGNIN)
        centred = self._wait_final_frame(signin, since=0)
        self._move(signin, 60, 50)
        harness.wait_until(lambda: self.geometry(signin)[:2] == (60, 50), 10,
                           "the sign-in window to move")
        self._quit(first, signin)
        stored = self.stored_geometry()
        # "main" was never on screen: it has no frame of its own to store yet.
        self.assertNotIn("main", stored)
        self.assertNotIn("signin", stored)

        since = self.service.last_seq()
        second = self.start_program(name="pellora-second")
        signin = self.wait_visible(SIGNIN)
        self.assertEqual(self._wait_final_frame(signin, since), centred,
                         "the sign-in window is not where it was first placed")
        self.screenshot("signin-centred-again", shows={SIGNIN: harness.PAGE_BACKGROUND})
        self._quit(second, signin)
        self.assertNotIn("signin", self.stored_geometry())


if __name__ == "__main__":
    harness.main()
