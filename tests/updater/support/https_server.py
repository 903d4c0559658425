"""Loopback HTTPS server for the updater tests.

Serves the files of --root by path; /status/<code> answers that status with an empty body;
/redirect?to=<url> answers 302 to that URL; /labelled-gzip/<path> serves <path> with the header
"Content-Encoding: gzip" (as a misconfigured server labels a .tar.gz). Each request is
appended to --log as "<path>\t<Accept header>\t<Accept-Encoding header>". Listens on 127.0.0.1 on a free port, written to --port-file once
it listens. Exits on its own after --lifetime seconds.
"""
import argparse
import http.server
import os
import ssl
import threading
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    for name in ("--root", "--cert", "--key", "--port-file", "--log"):
        parser.add_argument(name, required=True)
    parser.add_argument("--lifetime", type=float, default=120)
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    log_lock = threading.Lock()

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

        def do_GET(self):
            with log_lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(f"{self.path}\t{self.headers.get('Accept', '')}\t"
                          f"{self.headers.get('Accept-Encoding', '')}\n")
            url = urllib.parse.urlsplit(self.path)
            if url.path.startswith("/status/"):
                self.answer(int(url.path[len("/status/"):]))
                return
            if url.path == "/redirect":
                target = urllib.parse.parse_qs(url.query)["to"][0]
                self.answer(302, headers=[("Location", target)])
                return
            served = url.path
            headers = [("Content-Type", "application/octet-stream")]
            if served.startswith("/labelled-gzip/"):
                served = served[len("/labelled-gzip"):]
                headers.append(("Content-Encoding", "gzip"))
            path = os.path.realpath(os.path.join(root, served.lstrip("/")))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                self.answer(404)
                return
            with open(path, "rb") as f:
                self.answer(200, f.read(), headers)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)

    timer = threading.Timer(args.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()

    temp = args.port_file + ".tmp"
    with open(temp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.rename(temp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
