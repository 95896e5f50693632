#!/usr/bin/env python3
"""The local demo service: a stand-in for the Tarvik service, over HTTPS on the loopback
addresses only (127.0.0.1 and ::1), so that https://localhost reaches it.

It is meant to run inside a network namespace of its own (scripts/run and the e2e harness start
it there), which is why it can take port 443 and why nothing else can reach it.

Signals: SIGUSR1 closes the listening sockets and every open connection (the service becomes
unreachable); SIGUSR2 opens them again; SIGTERM or SIGINT end the service.
"""

import argparse
import os
import pathlib
import signal
import socket
import socketserver
import ssl
import sys
import threading
import http.server

import handler
import journal

LOOPBACK = ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1"))
JOURNAL_LIMIT = 100_000
CONTROL_SIGNALS = {signal.SIGUSR1, signal.SIGUSR2, signal.SIGTERM, signal.SIGINT}


class Service:
    """What every connection shares: the journals, the arranged steps and the open sockets."""

    def __init__(self, tls, downloads_dir, demo_flow):
        self.tls = tls
        self.downloads_dir = downloads_dir
        self.demo_flow = demo_flow
        self.reports = journal.Journal(JOURNAL_LIMIT)
        self.requests = journal.Journal(JOURNAL_LIMIT)
        self.scenarios = journal.Scenarios()
        self._connections = set()
        self._lock = threading.Lock()

    def track(self, connection):
        with self._lock:
            self._connections.add(connection)

    def untrack(self, connection):
        with self._lock:
            self._connections.discard(connection)

    def drop_connections(self):
        with self._lock:
            connections = list(self._connections)
        for connection in connections:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class LoopbackServer(http.server.ThreadingHTTPServer):
    """One listening socket; the TLS handshake runs on the connection's own thread, so a slow
    client never holds up the others."""

    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, family, host, port, service):
        self.address_family = family
        self.service = service
        super().__init__((host, port), handler.Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        socketserver.TCPServer.server_bind(self)  # no name lookup of the address
        self.server_name = "localhost"
        self.server_port = self.server_address[1]

    def finish_request(self, request, client_address):
        request.settimeout(handler.Handler.timeout)
        try:
            connection = self.service.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return  # a failed handshake (for instance a client that does not trust us)
        self.service.track(connection)
        try:
            super().finish_request(connection, client_address)
        except (ssl.SSLError, OSError):
            pass  # the client went away or the service went offline
        finally:
            self.service.untrack(connection)
            connection.close()


class Listeners:
    """The listening sockets on the loopback addresses, opened and closed as a group."""

    def __init__(self, service, port):
        self._service = service
        self._port = port
        self._servers = []

    def open(self):
        for family, host in LOOPBACK:
            try:
                server = LoopbackServer(family, host, self._port, self._service)
            except OSError as error:
                if family != socket.AF_INET6:
                    raise
                # A machine without IPv6 on loopback still reaches us through 127.0.0.1.
                print(f"demo service: not listening on [{host}]: {error}", file=sys.stderr)
                continue
            threading.Thread(target=server.serve_forever, args=(0.2,), daemon=True).start()
            self._servers.append(server)

    def close(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._servers = []
        self._service.drop_connections()


def tls_context(pki_dir):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(pki_dir / "server.pem", pki_dir / "server.key")
    context.set_alpn_protocols(["http/1.1"])
    return context


def write_ready_file(path):
    temporary = path.with_name(path.name + ".tmp")
    temporary.write_text(f"{os.getpid()}\n", encoding="utf-8")
    temporary.replace(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pki", required=True, type=pathlib.Path,
                        help="folder with server.pem and server.key (build/<preset>/test-pki)")
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--downloads", type=pathlib.Path,
                        help="folder whose files are served under /downloads/")
    parser.add_argument("--ready-file", type=pathlib.Path,
                        help="written (with the process id) once the service accepts connections")
    parser.add_argument("--demo-flow", action="store_true",
                        help="pages report the sign-in state and the sign-in page signs in")
    options = parser.parse_args()

    # Every thread inherits the blocked control signals; only the loop below receives them.
    signal.pthread_sigmask(signal.SIG_BLOCK, CONTROL_SIGNALS)
    service = Service(tls_context(options.pki), options.downloads, options.demo_flow)
    listeners = Listeners(service, options.port)
    listeners.open()
    if options.ready_file:
        write_ready_file(options.ready_file)
    online = True
    while True:
        received = signal.sigwait(CONTROL_SIGNALS)
        if received == signal.SIGUSR1 and online:
            listeners.close()
            online = False
        elif received == signal.SIGUSR2 and not online:
            listeners.open()
            online = True
        elif received in (signal.SIGTERM, signal.SIGINT):
            if online:
                listeners.close()
            return 0


if __name__ == "__main__":
    sys.exit(main())
