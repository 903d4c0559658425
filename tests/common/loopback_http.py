"""The serving core of every loopback test server: a threading HTTP server on one port of
one or more loopback addresses, plain HTTP or HTTPS with the test run's certificate.

The unit tests' file server (loopback_server.py, run as a process by the C++ tests) and
the end-to-end stand-in (tests/e2e/standin/server.py) each bring their own request handler
and serve it through this."""

import os
import socket
import ssl
import subprocess
import threading
from http.server import ThreadingHTTPServer
from pathlib import Path

HERE = Path(__file__).resolve().parent
MAKE_CERT = HERE / "make_cert.sh"


def certificate(cert):
    """The test run's certificate (made when missing or about to expire) and its key: the
    key is <stem>-key.pem next to `cert`. Returns (cert, key) as strings."""
    cert = Path(cert)
    key = cert.with_name(cert.stem + "-key.pem")
    subprocess.run([str(MAKE_CERT), str(cert), str(key)], check=True, timeout=60)
    return str(cert), str(key)


class _Server(ThreadingHTTPServer):
    """Accepts on its thread and leaves the TLS handshake to each connection's own thread,
    with a time limit: a client that connects and says nothing (any program on the machine
    can) holds up its own connection only, never the server."""

    daemon_threads = True
    tls_context = None
    HANDSHAKE_SECONDS = 10

    def finish_request(self, request, client_address):
        if self.tls_context is None:
            super().finish_request(request, client_address)
            return
        request.settimeout(self.HANDSHAKE_SECONDS)
        try:
            tls = self.tls_context.wrap_socket(request, server_side=True)
        except OSError:  # ssl.SSLError and the time limit are OSErrors
            return
        try:
            tls.settimeout(None)
            with self.handshake_lock:
                self.handshakes.append((tls.getsockname()[0], getattr(tls, "server_name_sent", None)))
            super().finish_request(tls, client_address)
        finally:
            self.shutdown_request(tls)


class _V6Server(_Server):
    address_family = socket.AF_INET6


class LoopbackServer:
    """Serves `handler` on `hosts` (loopback addresses; the first must bind, the others are
    skipped when they cannot) at `port` (0: a free one, chosen on the first host). With
    `tls` = (cert, key) it speaks HTTPS."""

    def __init__(self, handler, port=0, hosts=("127.0.0.1",), tls=None):
        self._servers = []
        self._threads = []
        context = None
        if tls is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            context.sni_callback = _note_server_name
        self._lock = threading.Lock()
        self._handshakes = []
        for index, host in enumerate(hosts):
            try:
                cls = _V6Server if ":" in host else _Server
                server = cls((host, port), handler)
            except OSError:
                if index == 0:
                    raise
                continue
            server.tls_context = context
            server.handshake_lock = self._lock
            server.handshakes = self._handshakes
            port = server.server_address[1]
            self._servers.append(server)
        self.port = port
        self.scheme = "http" if tls is None else "https"

    def handshakes(self):
        """Every TLS handshake so far: (the local address it reached, the host name the
        client named in it, or None)."""
        with self._lock:
            return list(self._handshakes)

    def url(self, path="/", host="127.0.0.1"):
        return f"{self.scheme}://{host}:{self.port}{path}"

    def start(self):
        for server in self._servers:
            thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                                      daemon=True)
            thread.start()
            self._threads.append(thread)
        return self

    def stop(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        for thread in self._threads:
            thread.join(timeout=5)
        self._servers.clear()
        self._threads.clear()


def _note_server_name(tls, server_name, _context):
    tls.server_name_sent = server_name


def write_atomically(path, text):
    """Writes `text` so that a reader never sees half of it."""
    with open(path + ".tmp", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".tmp", path)
