"""The demo service of one test (demo/service.py): starting and stopping it, making it
unreachable and reachable again, and reading what the pages reported."""

import http.client
import json
import signal
import socket
import ssl
import sys
import urllib.error
import urllib.request

from .processes import ManagedProcess
from .waiting import wait_until

ORIGIN = "https://localhost"
# The background colour of every page of the demo service.
PAGE_BACKGROUND = "#0a0a0a"


class Response:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def text(self):
        return self.body.decode("utf-8")

    def json(self):
        return json.loads(self.body)


class DemoService:
    """The demo service on https://localhost inside the test's namespace. Its journals (reports,
    request log) live in the process: stop() and start() lose them, go_offline() and
    go_online() keep them."""

    def __init__(self, paths, log_dir, work_dir, demo_flow=False):
        self._paths = paths
        self._log_dir = log_dir
        self.downloads_dir = work_dir / "downloads"
        self.downloads_dir.mkdir(parents=True, exist_ok=True)
        self._ready_file = work_dir / "demo-service.ready"
        self._demo_flow = demo_flow
        self._process = None
        self._starts = 0
        self.tls = ssl.create_default_context(cafile=str(paths.ca_file))
        self._opener = urllib.request.build_opener(
            urllib.request.ProxyHandler({}), urllib.request.HTTPSHandler(context=self.tls))

    # ---- lifecycle ----

    def start(self, timeout=20):
        """Starts the service and waits until https://localhost answers, trusting only the
        test authority."""
        if self._process and self._process.running():
            raise AssertionError("the demo service is already running")
        self._ready_file.unlink(missing_ok=True)
        self._starts += 1
        argv = [sys.executable, "-B", self._paths.demo_service, "--pki", self._paths.pki_dir,
                "--downloads", self.downloads_dir, "--ready-file", self._ready_file]
        if self._demo_flow:
            argv.append("--demo-flow")
        name = "demo-service" if self._starts == 1 else f"demo-service-{self._starts}"
        self._process = ManagedProcess(name, argv, self._log_dir)
        wait_until(self._ready, timeout, "the demo service to answer on https://localhost")

    def stop(self):
        """Ends the service process (by its id); it no longer answers."""
        if self._process:
            self._process.stop()

    def go_offline(self, timeout=10):
        """Closes the listening sockets and every open connection; returns once a new
        connection to port 443 is refused."""
        self._process.send_signal(signal.SIGUSR1)
        wait_until(lambda: not self._port_open(), timeout, "the demo service to go offline")

    def go_online(self, timeout=10):
        """Listens again; returns once https://localhost answers."""
        self._process.send_signal(signal.SIGUSR2)
        wait_until(self._ready, timeout, "the demo service to come back")

    @property
    def pid(self):
        return self._process.pid if self._process else None

    def running(self):
        return bool(self._process and self._process.running())

    def stderr_text(self):
        return self._process.stderr_text() if self._process else ""

    def _ready(self):
        if not self._process.running():
            raise AssertionError(f"the demo service ended:\n{self._process.stderr_text()}")
        if not self._ready_file.exists():
            return False
        try:
            return self.get("/__reports").status == 200
        except (urllib.error.URLError, OSError):
            return False

    @staticmethod
    def _port_open():
        for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
            try:
                with socket.socket(family, socket.SOCK_STREAM) as probe:
                    probe.settimeout(2)
                    probe.connect((host, 443))
                    return True
            except OSError:
                continue
        return False

    # ---- requests (verifying the certificate with the test authority) ----

    def request(self, method, path, body=None, headers=None, timeout=10):
        """A Response for any status; raises only when the service cannot be reached."""
        req = urllib.request.Request(ORIGIN + path, data=body, method=method, headers=headers or {})
        try:
            with self._opener.open(req, timeout=timeout) as answer:
                return Response(answer.status, answer.headers, answer.read())
        except urllib.error.HTTPError as error:
            return Response(error.code, error.headers, error.read())

    def get(self, path, headers=None):
        return self.request("GET", path, headers=headers)

    def post_json(self, path, value):
        return self.request("POST", path, json.dumps(value).encode(),
                            {"Content-Type": "application/json"})

    def connection(self, timeout=10):
        """A persistent HTTPS connection (http.client) to the service."""
        return http.client.HTTPSConnection("localhost", 443, context=self.tls, timeout=timeout)

    # ---- what the pages reported ----

    def reports(self, since=0):
        """The reports numbered above since: dicts with seq, time, kind, data, path and
        user_agent."""
        return self._journal("/__reports", since)

    def requests(self, since=0):
        """The request log above since: dicts with seq, time, method, path, user_agent."""
        return self._journal("/__requests", since)

    def _journal(self, path, since):
        answer = self.get(f"{path}?since={since}")
        if answer.status != 200:
            raise AssertionError(f"GET {path} answered {answer.status}: {answer.text()}")
        return answer.json()

    def last_seq(self):
        """The number of the newest report (0 when there is none)."""
        entries = self.reports()
        return entries[-1]["seq"] if entries else 0

    def wait_for_report(self, predicate, timeout=20, since=0, description="a matching report"):
        """The first report above since for which predicate(report) is true."""
        def find():
            return next((r for r in self.reports(since) if predicate(r)), None)
        return wait_until(find, timeout, description, interval=0.1)

    def wait_for_request(self, predicate, timeout=20, since=0, description="a matching request"):
        def find():
            return next((r for r in self.requests(since) if predicate(r)), None)
        return wait_until(find, timeout, description, interval=0.1)

    def arrange(self, steps_by_path):
        """Replaces the steps the pages run when they load: {"/login": [{"invoke":
        "mac_auth_state", "args": {"signedIn": True}}], ...}."""
        answer = self.post_json("/__scenario", steps_by_path)
        if answer.status != 200:
            raise AssertionError(f"POST /__scenario answered {answer.status}: {answer.text()}")

    def add_download(self, relative_path, content):
        """Serves content (bytes) at /downloads/<relative_path> from now on."""
        target = self.downloads_dir / relative_path
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(content)
        return ORIGIN + "/downloads/" + relative_path
