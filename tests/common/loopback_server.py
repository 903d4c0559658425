"""Loopback file server of the C++ tests (test_support/loopback_server.h runs it), HTTPS
with --cert and --key, plain HTTP without.

Serves the files of --root by path to GET; a path named in --replies (a JSON object read at
each request: {path: {"status", "type", "body", "headers": [[name, value], ...]}}) gets that
reply, whatever the method; the path "*" answers every path that has no reply of its own.
/status/<code> answers that status with an empty body; /redirect?to=<url> answers 302 to
that URL; /labelled-gzip/<path> serves <path> with the header "Content-Encoding: gzip" (as a
misconfigured server labels a .tar.gz); /hang/<path> reads the request and answers nothing
for 60 s; /truncated/<path> sends the head of <path>'s reply announcing 100 bytes more than
its body, the body, and then nothing for 60 s; /trickle/<path> serves <path> a byte at a time,
one every 20 ms (about 50 bytes a second). Each request is appended to --log as
"<path>\t<Accept header>\t<Accept-Encoding header>" and written whole (method, path,
headers, body) to --last-request (when given) as JSON. Listens on 127.0.0.1 on a free port, written to
--port-file once it listens. Exits on its own after --lifetime seconds.
"""
import argparse
import http.server
import json
import os
import threading
import time
import urllib.parse

from loopback_http import LoopbackServer, write_atomically

HOLD_SECONDS = 60
ANY_PATH = "*"


def main():
    parser = argparse.ArgumentParser()
    for name in ("--root", "--port-file", "--log"):
        parser.add_argument(name, required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--replies")
    parser.add_argument("--last-request")
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    log_lock = threading.Lock()

    def replies():
        if args.replies is None:
            return {}
        try:
            with open(args.replies, encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def answer(self, code, body=b"", headers=()):
            self.send_response(code)
            for name, value in headers:
                self.send_header(name, value)
            if code not in (204, 304):
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if body:
                self.wfile.write(body)

        def record(self, body):
            with log_lock:
                with open(args.log, "a", encoding="utf-8") as log:
                    log.write(f"{self.path}\t{self.headers.get('Accept', '')}\t"
                              f"{self.headers.get('Accept-Encoding', '')}\n")
                if args.last_request is None:
                    return
                write_atomically(args.last_request, json.dumps({
                    "method": self.command, "path": self.path,
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "body": body.decode("utf-8", "replace")}))

        def handle_any(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.record(body)
            url = urllib.parse.urlsplit(self.path)
            if url.path.startswith("/hang/"):
                time.sleep(HOLD_SECONDS)
                self.close_connection = True
                return
            truncated = url.path.startswith("/truncated/")
            path = url.path[len("/truncated"):] if truncated else url.path
            known = replies()
            canned = known.get(path, known.get(ANY_PATH))
            if canned is not None:
                data = canned["body"].encode()
                self.send_response(canned["status"])
                self.send_header("Content-Type", canned["type"])
                for name, value in canned.get("headers", []):
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(data) + (100 if truncated else 0)))
                self.end_headers()
                self.wfile.write(data)
                if truncated:
                    self.wfile.flush()
                    time.sleep(HOLD_SECONDS)
                    self.close_connection = True
                return
            if self.command != "GET" or truncated:
                self.answer(404)
                return
            self.serve_get(url)

        def serve_get(self, url):
            if url.path.startswith("/status/"):
                self.answer(int(url.path[len("/status/"):]))
                return
            if url.path == "/redirect":
                target = urllib.parse.parse_qs(url.query)["to"][0]
                self.answer(302, headers=[("Location", target)])
                return
            served = url.path
            trickle = served.startswith("/trickle/")
            if trickle:
                served = served[len("/trickle"):]
            headers = [("Content-Type", "application/octet-stream")]
            if served.startswith("/labelled-gzip/"):
                served = served[len("/labelled-gzip"):]
                headers.append(("Content-Encoding", "gzip"))
            path = os.path.realpath(os.path.join(root, served.lstrip("/")))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                self.answer(404)
                return
            with open(path, "rb") as f:
                data = f.read()
            if not trickle:
                self.answer(200, data, headers)
                return
            self.send_response(200)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for i in range(len(data)):
                self.wfile.write(data[i:i + 1])
                self.wfile.flush()
                time.sleep(0.02)

        do_GET = handle_any
        do_POST = handle_any

    tls = (args.cert, args.key) if args.cert else None
    server = LoopbackServer(Handler, tls=tls).start()

    timer = threading.Timer(args.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()

    write_atomically(args.port_file, str(server.port))
    threading.Event().wait()


if __name__ == "__main__":
    main()
