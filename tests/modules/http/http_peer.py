#!/usr/bin/env python3
"""Loopback HTTP peer for the request tests: prints its port, serves until stdin closes (at most 300 s)."""
import gzip
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def request_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def do_POST(self):
        self.do_GET()

    def hold(self, folder):
        # Says it has the request's headers (a file "headers-seen" in the test's folder), takes
        # the body only once the test has made "go" there, and answers how much of it came.
        open(os.path.join(folder, "headers-seen"), "w").close()
        deadline = time.time() + 60
        while not os.path.exists(os.path.join(folder, "go")) and time.time() < deadline:
            time.sleep(0.01)
        if (self.headers.get("Expect") or "").lower() == "100-continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        length = int(self.headers.get("Content-Length") or 0)
        got = 0
        while got < length:
            piece = self.rfile.read(min(65536, length - got))
            if not piece:
                break
            got += len(piece)
        self.reply(200, b"%d of %d" % (got, length))

    def do_GET(self):
        url = urlparse(self.path)
        query = parse_qs(url.query)
        if url.path == "/hold":
            self.hold(query["dir"][0])
            return
        body = self.request_body()
        path = url.path
        if path == "/text":
            self.reply(200, b"hello")
        elif path.startswith("/status/"):
            code = int(path.split("/")[2])
            self.reply(code, b"status %d" % code)
        elif path == "/redirect":
            self.reply(302, b"", [("Location", "/text")])
        elif path == "/redirect-loop":
            self.reply(302, b"", [("Location", "/redirect-loop")])
        elif path == "/redirect-chain":
            # n more redirects before the text.
            n = int(query.get("n", ["0"])[0])
            self.reply(302, b"", [("Location", "/redirect-chain?n=%d" % (n - 1) if n > 1 else "/text")])
        elif path == "/redirect-file":
            self.reply(302, b"", [("Location", "file:///etc/hostname")])
        elif path == "/gzip":
            if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                self.reply(200, gzip.compress(b"unpacked text " * 50), [("Content-Encoding", "gzip")])
            else:
                self.reply(200, b"plain")
        elif path == "/echo":
            self.reply(200, body, [("X-Method", self.command),
                                   ("X-Content-Type", self.headers.get("Content-Type") or "")])
        elif path == "/headers":
            self.reply(200, (self.requestline + "\r\n" + str(self.headers)).encode("latin-1"))
        elif path == "/cookie":
            self.reply(200, b"ok", [("Set-Cookie", "session=abc123; Path=/")])
        elif path == "/zero":
            self.reply(200, b"ab\0cd")
        elif path == "/large":
            size = int(query.get("n", ["1048576"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            sent = 0
            chunk = b"x" * 65536
            while sent < size:
                piece = chunk[: min(len(chunk), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
                time.sleep(0.005)
        elif path == "/slow":
            # Trickles a body that would take minutes; ends when the client goes away.
            self.send_response(200)
            self.send_header("Content-Length", "100000")
            self.end_headers()
            deadline = time.time() + 60
            try:
                while time.time() < deadline:
                    self.wfile.write(b"z" * 10)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
        else:
            self.reply(404, b"unknown")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that cancel or time out leave broken connections behind


def main():
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    # Ends with the test: its end closes our stdin; a hard bound covers a lost parent.
    stopper = threading.Thread(target=sys.stdin.read, daemon=True)
    stopper.start()
    stopper.join(timeout=300)
    server.shutdown()


if __name__ == "__main__":
    main()
