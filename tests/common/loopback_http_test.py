"""The loopback server core itself: a client that connects and says nothing holds up only
its own connection, and every TLS handshake is recorded with the host name it named."""

import socket
import ssl
import sys
import tempfile
import unittest
import urllib.request
from http.server import BaseHTTPRequestHandler
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from loopback_http import LoopbackServer, certificate  # noqa: E402


class Hello(BaseHTTPRequestHandler):
    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "5")
        self.end_headers()
        self.wfile.write(b"hello")


class LoopbackServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.cert, cls.key = certificate(Path(cls.dir.name) / "localhost.pem")

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def serve(self, tls):
        server = LoopbackServer(Hello, tls=(self.cert, self.key) if tls else None).start()
        self.addCleanup(server.stop)
        return server

    def get(self, server, host="127.0.0.1"):
        context = ssl.create_default_context(cafile=self.cert)
        context.check_hostname = False
        url = f"{server.scheme}://{host}:{server.port}/"
        with urllib.request.urlopen(url, timeout=5, context=context if server.scheme == "https" else None) as r:
            return r.read()

    def test_a_silent_client_holds_up_no_one_else(self):
        for tls in (True, False):
            with self.subTest(tls=tls):
                server = self.serve(tls)
                silent = [socket.create_connection(("127.0.0.1", server.port)) for _ in range(3)]
                try:
                    self.assertEqual(self.get(server), b"hello")
                finally:
                    for sock in silent:
                        sock.close()

    def test_each_handshake_is_recorded_with_the_name_it_sent(self):
        server = self.serve(True)
        self.get(server, "127.0.0.1")
        self.get(server, "localhost")
        self.assertEqual(sorted(server.handshakes(), key=str), [("127.0.0.1", "localhost"), ("127.0.0.1", None)])

    def test_a_client_that_fails_its_handshake_leaves_the_server_serving(self):
        server = self.serve(True)
        with socket.create_connection(("127.0.0.1", server.port)) as sock:
            sock.sendall(b"GET / HTTP/1.0\r\n\r\n")  # plain text to a TLS port
            sock.settimeout(5)
            try:
                sock.recv(100)
            except OSError:
                pass
        self.assertEqual(self.get(server), b"hello")
        self.assertEqual(server.handshakes(), [("127.0.0.1", None)])


if __name__ == "__main__":
    unittest.main()
