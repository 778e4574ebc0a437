#!/usr/bin/env python3
"""Loopback peers for the network fixture and the WebSocket unit test (python3 standard library).

  peers.py run <command...>   starts the peers, runs the command with their ports in
                               HOST_TEST_HTTP_PORT, HOST_TEST_WS_PORT, HOST_TEST_WSS_PORT and the
                               server certificate's path in HOST_TEST_WSS_CERT, returns its status
  peers.py serve              starts the peers, prints "http ws wss cert" on one line and serves
                               until stdin closes

Every port is ephemeral (bound to port 0 on 127.0.0.1). The TLS WebSocket peer uses a
certificate made for this run with the openssl tool; without the tool it is left out (port 0).
"""
import base64
import hashlib
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
from http.server import ThreadingHTTPServer

WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
LONG_WAIT = 120  # seconds a peer that "never answers" holds a request


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "modules", "http"))
import http_peer  # noqa: E402  the request tests' peer: /text, /status/N, /echo, /headers, ...


class HttpHandler(http_peer.Handler):
    """The request tests' peer, plus the answers the XMLHttpRequest cases need."""

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/text":
            self.reply(200, b"hello", [("Content-Type", "text/html")])
        elif path == "/data.json":
            self.reply(200, b'{"a":1}', [("Content-Type", "application/json")])
        elif path == "/bytes":
            self.reply(200, b"\x00\xff")
        elif path == "/never":
            self.hold()
        else:
            super().do_GET()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_GET

    def hold(self):
        """Holds the request without a word for far longer than any client waits."""
        deadline = time.time() + LONG_WAIT
        while time.time() < deadline:
            time.sleep(0.2)
            try:
                if self.connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b"":
                    return  # the client gave up
            except BlockingIOError:
                pass
            except OSError:
                return


class HttpServer(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def send_frame(conn, opcode, payload, fin=True):
    header = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        header += bytes([n])
    elif n < 65536:
        header += bytes([126]) + struct.pack("!H", n)
    else:
        header += bytes([127]) + struct.pack("!Q", n)
    conn.sendall(header + payload)


def send_fragments(conn, total, chunk=None):
    """One binary message of `total` bytes, in frames of `chunk` bytes (one frame without it)."""
    chunk = chunk or total
    block = b"\x5a" * min(chunk, total)
    sent = 0
    while True:
        n = min(chunk, total - sent)
        send_frame(conn, 2 if sent == 0 else 0, block[:n], fin=sent + n >= total)
        sent += n
        if sent >= total:
            return


def read_frame(conn):
    b0, b1 = recv_exact(conn, 2)
    opcode = b0 & 0x0F
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", recv_exact(conn, 2))[0]
    elif n == 127:
        n = struct.unpack("!Q", recv_exact(conn, 8))[0]
    mask = recv_exact(conn, 4) if b1 & 0x80 else b"\0\0\0\0"
    payload = bytearray(recv_exact(conn, n))
    for i in range(n):
        payload[i] ^= mask[i % 4]
    return bool(b0 & 0x80), opcode, bytes(payload)


class WsState:
    def __init__(self):
        self.lock = threading.Lock()
        self.last_close = "none"


def ws_session(conn, state):
    """One echo session. Text commands: "close <code>" closes with that code, "drop" cuts the
    connection without a close frame, "last-close" answers with the code and reason of the
    last close frame a client sent, "flood <n> [<size>]" sends n numbered text messages (padded
    to size bytes), "big <n> [<chunk>]"
    sends one binary message of n bytes, in frames of `chunk` bytes when given, "binary-flood <n>
    <size>" sends n binary messages of size bytes back to back, "bad-utf8"
    sends a text message that is not UTF-8, "masked" a text frame masked as only a client may
    and "pings <n>" pings n times, each after the answer to the one before."""
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            return
        request += chunk
    headers = {}
    for line in request.decode("latin-1").split("\r\n")[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            headers[k.strip().lower()] = v.strip()
    accept = base64.b64encode(hashlib.sha1((headers["sec-websocket-key"] + WS_GUID).encode()).digest()).decode()
    response = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: %s\r\n" % accept)
    if "sec-websocket-protocol" in headers:
        response += "Sec-WebSocket-Protocol: %s\r\n" % headers["sec-websocket-protocol"].split(",")[0].strip()
    conn.sendall((response + "\r\n").encode())
    message, message_op = b"", 1
    while True:
        fin, opcode, payload = read_frame(conn)
        if opcode == 8:
            code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else 1005
            with state.lock:
                state.last_close = "%d %s" % (code, payload[2:].decode("utf-8", "replace"))
            send_frame(conn, 8, payload[:2])
            return
        if opcode == 9:
            send_frame(conn, 10, payload)
            continue
        if opcode in (1, 2):
            message, message_op = payload, opcode
        elif opcode == 0:
            message += payload
        if not fin:
            continue
        if message_op == 1 and message.startswith(b"close "):
            send_frame(conn, 8, struct.pack("!H", int(message[6:])))
            try:
                while read_frame(conn)[1] != 8:
                    pass
            except (ConnectionError, OSError):
                pass
            return
        if message_op == 1 and message == b"drop":
            conn.shutdown(socket.SHUT_RDWR)
            return
        if message_op == 1 and message == b"last-close":
            with state.lock:
                send_frame(conn, 1, state.last_close.encode())
            continue
        if message_op == 1 and message.startswith(b"flood "):
            words = message.split()
            size = int(words[2]) if len(words) > 2 else 0
            for i in range(int(words[1])):
                send_frame(conn, 1, (b"message %d" % i).ljust(size, b"."))
            continue
        if message_op == 1 and message == b"bad-utf8":
            send_frame(conn, 1, b"caf\xc3 \xed\xa0\x80")
            continue
        if message_op == 1 and message == b"masked":
            # A server must not mask: b1 has the mask bit, then the key, then "hi" masked with it.
            conn.sendall(bytes([0x81, 0x82, 1, 2, 3, 4, ord("h") ^ 1, ord("i") ^ 2]))
            continue
        if message_op == 1 and message.startswith(b"pings "):
            for i in range(int(message[6:])):
                send_frame(conn, 9, b"%d" % i)
                while read_frame(conn)[1] != 10:
                    pass
            continue
        if message_op == 1 and message.startswith(b"binary-flood "):
            count, size = (int(n) for n in message.split()[1:3])
            payload = bytes(range(256)) * (size // 256) + bytes(range(size % 256))
            for _ in range(count):
                send_frame(conn, 2, payload)
            continue
        if message_op == 1 and message.startswith(b"big "):
            send_fragments(conn, *(int(n) for n in message[4:].split()))
            continue
        send_frame(conn, message_op, message)


def serve_ws(listener, state, context=None):
    def run(conn):
        try:
            if context:
                conn = context.wrap_socket(conn, server_side=True)
            ws_session(conn, state)
        except (ConnectionError, OSError, ssl.SSLError, KeyError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=run, args=(conn,), daemon=True).start()


def listen():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    return s


def make_certificate(folder):
    if not shutil.which("openssl"):
        return None
    cert, key = os.path.join(folder, "peer.pem"), os.path.join(folder, "peer.key")
    result = subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                             "-keyout", key, "-out", cert], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (cert, key) if result.returncode == 0 else None


def start(folder):
    http = HttpServer(("127.0.0.1", 0), HttpHandler)
    threading.Thread(target=http.serve_forever, daemon=True).start()
    state = WsState()
    ws = listen()
    threading.Thread(target=serve_ws, args=(ws, state), daemon=True).start()
    wss_port, cert_path = 0, ""
    pair = make_certificate(folder)
    if pair:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(pair[0], pair[1])
        wss = listen()
        threading.Thread(target=serve_ws, args=(wss, state, context), daemon=True).start()
        wss_port, cert_path = wss.getsockname()[1], pair[0]
    return http.server_address[1], ws.getsockname()[1], wss_port, cert_path


def main():
    folder = tempfile.mkdtemp(prefix="network-peers-")
    try:
        http_port, ws_port, wss_port, cert = start(folder)
        if sys.argv[1] == "serve":
            print(http_port, ws_port, wss_port, cert or "-", flush=True)
            stopper = threading.Thread(target=sys.stdin.read, daemon=True)
            stopper.start()
            stopper.join(timeout=300)
            return 0
        env = dict(os.environ, HOST_TEST_HTTP_PORT=str(http_port), HOST_TEST_WS_PORT=str(ws_port),
                   HOST_TEST_WSS_PORT=str(wss_port), HOST_TEST_WSS_CERT=cert or "")
        code = subprocess.call(sys.argv[2:], env=env)
        if code:
            # A signal shows as a negative status: say which, as the command may have printed nothing.
            what = f"signal {-code}" if code < 0 else f"status {code}"
            print(f"peers.py: the command ended with {what}", file=sys.stderr, flush=True)
        return 1 if code < 0 else code
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
