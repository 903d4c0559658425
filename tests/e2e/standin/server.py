#!/usr/bin/env python3
"""Loopback stand-in of the hosted application: a small HTTPS server with pages that
report what they saw. Serves on 127.0.0.1, 127.0.0.2 and ::1 (when available) only.

The pages name the default port (DEFAULT_PORT); a stand-in on another port serves them
with its own port in its place."""

import argparse
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler
from pathlib import Path
from urllib.parse import urlsplit

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "common"))
from loopback_http import LoopbackServer  # noqa: E402

WWW = Path(__file__).resolve().parent / "www"
LOOPBACK_HOSTS = ("127.0.0.1", "127.0.0.2", "::1")
DEFAULT_PORT = 47443


def page_bytes(path, port):
    """A page of www/ as a stand-in on `port` serves it."""
    data = path.read_bytes()
    if port == DEFAULT_PORT:
        return data
    return data.replace(b":%d" % DEFAULT_PORT, b":%d" % port)


class Records:
    """What pages reported, and every request seen, in arrival order."""

    def __init__(self):
        self._lock = threading.Lock()
        self.reports = []
        self.requests = []
        self.scenarios = {}  # page path -> script the page runs after it loaded
        self.routes = {}  # (method, path) -> (status, body, content type, extra headers, hold after)
        self.gates = {}  # name -> threading.Event that a held attack response waits for

    def add_report(self, report):
        with self._lock:
            self.reports.append(report)

    def add_request(self, method, path, headers, body=b""):
        with self._lock:
            self.requests.append({"method": method, "path": path, "time": time.monotonic(),
                                  "user_agent": headers.get("User-Agent", ""),
                                  "content_type": headers.get("Content-Type", ""),
                                  "host": headers.get("Host", ""),
                                  # every header as sent, names as the client wrote them
                                  "headers": {k: v for k, v in headers.items()},
                                  "body": body.decode("utf-8", errors="replace")})

    def set_route(self, method, path, status, body, content_type, headers=(), hold_after=None):
        with self._lock:
            self.routes[(method, path)] = (status, body, content_type, tuple(headers), hold_after)

    def route(self, method, path):
        with self._lock:
            return self.routes.get((method, path))

    def set_scenario(self, page, script):
        with self._lock:
            self.scenarios[page] = script

    def scenario(self, page):
        with self._lock:
            return self.scenarios.get(page, "")

    def snapshot(self):
        with self._lock:
            return list(self.reports), list(self.requests)


# --- attack routes ----------------------------------------------------------------------
# Pieces that attack pages (www/attack/) combine: a redirect that any host answers, and
# pages that a test holds back until it releases them. Every wait is bounded.

GATE_LIMIT = 30.0  # seconds a held response waits at most
HELD_PAGE = """<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Page retenue</title><script src="/report.js"></script>
</head><body><p>Page retenue puis servie</p></body></html>
"""


def gate(records, name):
    with records._lock:
        return records.gates.setdefault(name, threading.Event())


def attack_get(handler, records, path, query):
    """Answers the attack routes; False for any other path."""
    from urllib.parse import parse_qs
    params = {k: v[0] for k, v in parse_qs(query).items()}
    if path == "/__attack/redirect":
        # A redirect on whatever host was asked: to a path of the hosted application, or of
        # the payment partner with host=127.0.0.2.
        host = "127.0.0.2" if params.get("host") == "127.0.0.2" else "localhost"
        target = "https://%s:%d%s" % (host, handler.server.server_address[1], params.get("to", "/"))
        handler.send_response(302)
        handler.send_header("Location", target)
        handler.send_header("Content-Length", "0")
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        return True
    if path.startswith("/__attack/held/"):
        # Nothing is sent until the test opens the gate: the load stays provisional. Then the
        # page comes in two parts, so that it commits before its first script can run.
        gate(records, path.rsplit("/", 1)[1]).wait(GATE_LIMIT)
        data = HELD_PAGE.encode("utf-8")
        head, rest = data[:16], data[16:]
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.send_header("Content-Length", str(len(data)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        handler.wfile.write(head)
        handler.wfile.flush()
        time.sleep(0.3)
        handler.wfile.write(rest)
        return True
    return False

# --- end of attack routes ----------------------------------------------------------------


def make_handler(records):
    class Handler(BaseHTTPRequestHandler):
        server_version = "KestrionStandIn/1"

        def log_message(self, fmt, *args):  # keep the test output quiet
            pass

        def _send(self, status, body, content_type="text/html; charset=utf-8", extra=()):
            data = body if isinstance(body, bytes) else body.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Cache-Control", "no-store")
            for name, value in extra:
                self.send_header(name, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)

        def _send_route(self, method, path):
            route = records.route(method, path)
            if route is None:
                return False
            status, body, content_type, extra, hold_after = route
            if hold_after is None:
                self._send(status, body, content_type, extra)
                return True
            # The head and the first bytes, then nothing until the test releases the path.
            data = body if isinstance(body, bytes) else body.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            for name, value in extra:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(data[:hold_after])
            self.wfile.flush()
            gate(records, path).wait(GATE_LIMIT)
            try:
                self.wfile.write(data[hold_after:])
            except OSError:
                pass  # the client is gone
            return True

        def do_GET(self):
            path = urlsplit(self.path).path
            records.add_request("GET", self.path, self.headers)
            if self._send_route("GET", path):
                return None
            if attack_get(self, records, path, urlsplit(self.path).query):
                return None
            if path == "/updater.json":  # no update unless a test announces one
                return self._send(204, b"", "application/json")
            if path == "/__reports":
                reports, requests = records.snapshot()
                return self._send(200, json.dumps({"reports": reports, "requests": requests}),
                                  "application/json")
            if path == "/__scenario.js":
                page = urlsplit(self.path).query.partition("page=")[2] or "/"
                from urllib.parse import unquote
                return self._send(200, records.scenario(unquote(page)), "application/javascript")
            if attack_route(self, path):
                return None
            if path.startswith("/download/"):
                return self._send(200, "contenu de test\n", "application/octet-stream",
                                  [("Content-Disposition", 'attachment; filename="rapport.txt"')])
            name = "index.html" if path in ("", "/") else path.lstrip("/")
            if not name.endswith(".html") and "." not in name:
                name += ".html"
            target = (WWW / name).resolve()
            if WWW not in target.parents or not target.is_file():
                return self._send(404, "<!doctype html><title>Introuvable</title><p>404</p>")
            ctype = "text/html; charset=utf-8" if target.suffix == ".html" else "application/javascript"
            return self._send(200, page_bytes(target, self.server.server_address[1]), ctype)

        def do_POST(self):
            path = urlsplit(self.path).path
            length = min(int(self.headers.get("Content-Length", "0") or 0), 1 << 20)
            body = self.rfile.read(length)
            records.add_request("POST", self.path, self.headers, body if path != "/__report" else b"")
            if self._send_route("POST", path):
                return None
            if path == "/__report":
                try:
                    report = json.loads(body.decode("utf-8"))
                except ValueError:
                    return self._send(400, "bad report", "text/plain")
                records.add_report(report)
                return self._send(204, b"", "text/plain",
                                  [("Access-Control-Allow-Origin", "*")])
            return self._send(404, "not found", "text/plain")

        def do_OPTIONS(self):
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Access-Control-Allow-Headers", "content-type")
            self.send_header("Access-Control-Allow-Methods", "POST, GET")
            self.end_headers()

    return Handler


# --- Attack pages: routes and a plain-HTTP server for the navigation-policy tests ---------

ATTACK_DOWNLOADS = {
    # A partner frame asks for this one by itself.
    "/attack/partner-download": "rapport-partenaire.txt",
    # A launcher: saved under a name no file manager runs.
    "/attack/lanceur": "lanceur.desktop",
}


def attack_route(handler, path):
    """Answers the attack pages' downloads; False for any other path."""
    name = ATTACK_DOWNLOADS.get(path)
    if name is None:
        return False
    handler._send(200, "[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/pwned'\n",
                  "application/octet-stream", [("Content-Disposition", f'attachment; filename="{name}"')])
    return True


class PlainHttpPage:
    """A plain-HTTP server on 127.0.0.1, as any local process could run one: serves
    www/attack/inapp-http.html at / and records the paths asked of it."""

    def __init__(self):
        self.paths = []
        self._lock = threading.Lock()
        page = (WWW / "attack" / "inapp-http.html").read_bytes()
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, fmt, *args):
                pass

            def do_GET(self):
                with outer._lock:
                    outer.paths.append(self.path)
                body = page if urlsplit(self.path).path == "/" else b""
                self.send_response(200 if body else 204)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self._server = LoopbackServer(Handler).start()
        self.port = self._server.port

    def requested(self):
        with self._lock:
            return list(self.paths)

    def stop(self):
        self._server.stop()

# --- end of the attack pages' block -------------------------------------------------------


class StandIn:
    """Runs the stand-in on every loopback address that can be bound, one port."""

    def __init__(self, cert, key, port):
        self.records = Records()
        self.port = port
        self._server = LoopbackServer(make_handler(self.records), port, LOOPBACK_HOSTS, tls=(cert, key))

    def start(self):
        self._server.start()
        return self

    def stop(self):
        self._server.stop()

    def set_scenario(self, page, script):
        """JavaScript that the page at `page` (a path) runs once it has loaded."""
        self.records.set_scenario(page, script)

    def set_route(self, method, path, status, body, content_type="application/json", headers=(), hold_after=None):
        """Answers `method` requests for `path` with a fixed response (body: str or bytes); with
        `hold_after`, only that many bytes of the body until release(path)."""
        self.records.set_route(method, path, status, body, content_type, headers, hold_after)

    def reports(self):
        return self.records.snapshot()[0]

    def release(self, name):
        """Lets the held attack page /__attack/held/<name>, or the rest of a route held at
        the path `name`, be served."""
        gate(self.records, name).set()

    def requests(self):
        return self.records.snapshot()[1]

    def handshakes(self):
        """Every TLS handshake: (the address it reached, the host name the client sent)."""
        return self._server.handshakes()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=DEFAULT_PORT)
    args = parser.parse_args()
    standin = StandIn(args.cert, args.key, args.port).start()
    print(f"stand-in listening on https://localhost:{args.port}/", flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass
    finally:
        standin.stop()


if __name__ == "__main__":
    sys.exit(main())
