#!/usr/bin/env python3
"""A small web server for the updater's tests, on 127.0.0.1 with a free port. It prints
"PORT <n>" once it accepts connections and serves until it is ended.

  /files/<name>       the file from --root, with a Content-Length
  /nolength/<name>    the file in a few writes, without a Content-Length (the end of the body is
                      the end of the connection)
  /status/<code>      that status with a short body
  /slow/<seconds>     waits, then answers "late"
  /redirect/<name>    302 to /files/<name>
  /accept             answers the request's Accept header
  /twolengths/<n>     announces n bytes and n + 1000 bytes, sends n and keeps the connection
  /stall/<seconds>    announces 100 bytes, sends 10, then sends nothing for that long
  /trickle/<n>        n bytes with their length, one every 0.2 s
"""

import argparse
import http.server
import pathlib
import ssl
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002
        pass

    def do_GET(self):
        root = self.server.root
        parts = self.path.split("/", 2)
        route = parts[1] if len(parts) > 1 else ""
        arg = parts[2] if len(parts) > 2 else ""
        if route == "files" and (root / arg).is_file() and "/" not in arg:
            body = (root / arg).read_bytes()
            self._answer(200, body, "application/octet-stream")
        elif route == "nolength" and (root / arg).is_file() and "/" not in arg:
            body = (root / arg).read_bytes()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            step = max(1, len(body) // 4)
            for start in range(0, len(body), step):
                self.wfile.write(body[start:start + step])
                self.wfile.flush()
            self.close_connection = True
        elif route == "status" and arg.isdigit():
            self._answer(int(arg), b"status page\n", "text/plain")
        elif route == "slow":
            time.sleep(float(arg))
            self._answer(200, b"late", "text/plain")
        elif route == "redirect":
            self.send_response(302)
            self.send_header("Location", "/files/" + arg)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif route == "twolengths" and arg.isdigit():
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", arg)
            self.send_header("Content-Length", str(int(arg) + 1000))
            self.end_headers()
            self.wfile.write(b"x" * int(arg))
            self.wfile.flush()
            time.sleep(30)
        elif route == "stall":
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"y" * 10)
            self.wfile.flush()
            time.sleep(float(arg))
        elif route == "trickle" and arg.isdigit():
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", arg)
            self.end_headers()
            for _ in range(int(arg)):
                time.sleep(0.2)
                self.wfile.write(b"z")
                self.wfile.flush()
        elif route == "accept":
            self._answer(200, self.headers.get("Accept", "").encode(), "text/plain")
        else:
            self._answer(404, b"not found\n", "text/plain")

    def _answer(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--pki", type=pathlib.Path, help="serve https with server.pem/server.key")
    options = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = options.root
    if options.pki:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.pki / "server.pem", options.pki / "server.key")
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"PORT {server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
