"""Answers one HTTPS connection of the demo service: pages, static files, downloads, and the
endpoints under /__ through which tests read what the pages reported."""

import http.server
import json
import urllib.parse

import journal
import pages
import release_channel

MAX_BODY_BYTES = 1 << 20
CHUNK_BYTES = 64 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TarvikDemo/1"
    # Seconds any single read or write on the connection may take before it is dropped.
    timeout = 15

    def log_message(self, format, *args):  # noqa: A002 (the base class's name)
        # The request log at /__requests replaces the per-line access log.
        pass

    # ---- dispatch ----

    def do_GET(self):
        self._get(send_body=True)

    def do_HEAD(self):
        self._get(send_body=False)

    def do_POST(self):
        path, _ = self._split()
        if path == "/__report":
            self._post_report()
        elif path == "/__scenario":
            self._post_scenario()
        else:
            self._log_request()
            self._send_text(405, "method not allowed\n")

    def do_OPTIONS(self):
        # Pages outside the service origin may post reports; let their preflight through.
        path, _ = self._split()
        if path != "/__report":
            self._send_text(405, "method not allowed\n")
            return
        # The reply to the POST itself allows every origin too; without it here a JSON report
        # from a built-in app://localhost page would never be sent.
        self._send(204, b"", "text/plain", {"Access-Control-Allow-Origin": "*",
                                            "Access-Control-Allow-Methods": "POST",
                                            "Access-Control-Allow-Headers": "Content-Type",
                                            "Access-Control-Max-Age": "600"})

    # ---- GET ----

    def _get(self, send_body):
        path, query = self._split()
        service = self.server.service
        if path in ("/__reports", "/__requests"):
            since = _since(query)
            if since is None:
                self._send_text(400, "since must be a whole number\n")
                return
            entries = service.reports if path == "/__reports" else service.requests
            self._send_json(entries.since(since), send_body)
            return
        if path == "/__scenario":
            wanted = urllib.parse.parse_qs(query).get("path", [""])[0]
            self._send_json({"steps": service.scenarios.steps_for(wanted)}, send_body)
            return

        self._log_request()
        found = pages.static_file(path)
        if found:
            self._send(200, found[0], found[1], send_body=send_body)
            return
        if release_channel.serve(self, path, service.downloads_dir, send_body):
            return
        download = pages.download_file(path, service.downloads_dir)
        if download:
            self._send_file(*download, send_body=send_body)
            return
        page = pages.render_page(path, service.demo_flow)
        if page is not None:
            self._send(200, page.encode(), "text/html; charset=utf-8", send_body=send_body)
            return
        self._send(404, pages.render_not_found(service.demo_flow).encode(),
                   "text/html; charset=utf-8", send_body=send_body)

    # ---- POST ----

    def _post_report(self):
        body = self._read_json_body()
        if body is None:
            return
        if not isinstance(body, dict) or not isinstance(body.get("kind"), str):
            self._send_text(400, "a report is a JSON object with a text \"kind\"\n")
            return
        page = body.get("page")
        if not isinstance(page, str):
            page = urllib.parse.urlsplit(self.headers.get("Referer", "")).path
        try:
            entry = self.server.service.reports.append({
                "kind": body["kind"],
                "data": body.get("data"),
                "path": page,
                "user_agent": self.headers.get("User-Agent", ""),
            })
        except journal.JournalFull as error:
            self._send_text(507, f"{error}\n")
            return
        self._send_json({"seq": entry["seq"]}, extra={"Access-Control-Allow-Origin": "*"})

    def _post_scenario(self):
        body = self._read_json_body()
        if body is None:
            return
        valid = isinstance(body, dict) and all(
            isinstance(path, str) and isinstance(steps, list) and all(isinstance(s, dict) for s in steps)
            for path, steps in body.items())
        if not valid:
            self._send_text(400, "a scenario maps page paths to lists of step objects\n")
            return
        self.server.service.scenarios.replace(body)
        self._send_json({"paths": len(body)})

    def _read_json_body(self):
        """The request body parsed as JSON; on a bad request answers it and returns None."""
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            self.close_connection = True
            self._send_text(411, "a Content-Length is required\n")
            return None
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            self.close_connection = True
            self._send_text(411, "a Content-Length is required\n")
            return None
        if length < 0 or length > MAX_BODY_BYTES:
            self.close_connection = True
            self._send_text(413, f"the body may hold at most {MAX_BODY_BYTES} bytes\n")
            return None
        raw = self.rfile.read(length)
        if len(raw) != length:
            self.close_connection = True
            return None
        try:
            return json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            self._send_text(400, f"the body is not JSON: {error}\n")
            return None

    # ---- helpers ----

    def _split(self):
        parts = urllib.parse.urlsplit(self.path)
        return parts.path, parts.query

    def _log_request(self):
        try:
            self.server.service.requests.append({
                "method": self.command,
                "path": self.path,
                "user_agent": self.headers.get("User-Agent", ""),
            })
        except journal.JournalFull:
            pass  # the log only stops growing; the page is still served

    def _send(self, status, body, content_type, extra=None, send_body=True):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def _send_text(self, status, text):
        self._send(status, text.encode(), "text/plain; charset=utf-8")

    def _send_json(self, value, send_body=True, extra=None):
        self._send(200, json.dumps(value).encode(), "application/json", extra, send_body)

    def _send_file(self, file, content_type, send_body=True):
        size = file.stat().st_size
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(size))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if not send_body:
            return
        with file.open("rb") as stream:
            while chunk := stream.read(CHUNK_BYTES):
                self.wfile.write(chunk)


def _since(query):
    """The "since" parameter (0 when absent), or None when it is not a whole number."""
    text = urllib.parse.parse_qs(query).get("since", ["0"])[0]
    return int(text) if text.isascii() and text.isdigit() else None
