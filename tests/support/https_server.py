#!/usr/bin/env python3
"""A local HTTPS server for the network tests; it listens on 127.0.0.1 only.

On start it makes two self-signed certificates in --dir with openssl: the
one it serves ("server.pem", which the tests trust) and another one
("other.pem", a certificate the tests may trust instead, so the server's
is then untrusted). It prints "READY <port>" once it listens and writes one
line per connection ("CONNECT") and per request ("GET <path>") to
--dir/requests.log.

Paths:
  /files/<name>            the file <name> of --dir
  /bytes/<n>               n bytes of the pattern i % 251
  /unsized/<n>             the same without a Content-Length (the end of the connection ends it)
  /status/<code>           that status with a short body
  /r/<n>/<path>            n redirects in a row, then /<path>
  /to-http/<path>          a redirect to the same path over plain http
  /stall/<n>               announces 1000 bytes, sends n, then nothing more
  /silent                  reads the request and never answers
  /slow/<n>/<chunk>/<ms>   n bytes, <chunk> of them every <ms> milliseconds
  /logcollectionservice/*  as the file "logcollection.mode" of --dir says: "file <name>"
                           serves that file, "status <code>" that status, "stall" stalls

Redirects keep the query of the request.

Beside it, a plain-text proxy on another loopback port takes CONNECT requests
and tunnels each to the same port on 127.0.0.1, whatever host it names (so
that nothing leaves the machine); it writes "PROXY CONNECT <host:port>" to the
log. "READY <port> <proxy port>" names both.
"""
import argparse
import select
import socketserver
import http.server
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

LOG_LOCK = threading.Lock()


def make_cert(folder, name):
    key = os.path.join(folder, name + ".key")
    cert = os.path.join(folder, name + ".pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def pattern(start, count):
    return bytes((i % 251) for i in range(start, start + count))


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "QvTest/1"

    def setup(self):
        self.log_line("CONNECT")
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError):
            self.handshake_failed = True
        else:
            self.handshake_failed = False
        super().setup()

    def handle(self):
        if self.handshake_failed:
            return
        try:
            super().handle()
        except (ssl.SSLError, OSError):
            pass

    def log_line(self, text):
        with LOG_LOCK:
            with open(self.server.log_path, "a") as f:
                f.write(text + "\n")

    def log_message(self, fmt, *args):
        pass

    def send_body(self, code, body, content_type="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Set-Cookie", "session=servers-secret")
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        if "?" in self.path:
            location += "?" + self.path.split("?", 1)[1]
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        self.log_line("GET " + self.path)
        parts = self.path.split("?", 1)[0].split("/")[1:]
        head = parts[0] if parts else ""
        try:
            if head == "files":
                name = os.path.basename("/".join(parts[1:]))
                path = os.path.join(self.server.root, name)
                if not os.path.isfile(path):
                    return self.send_body(404, b"not found", "text/plain")
                with open(path, "rb") as f:
                    return self.send_body(200, f.read(), "text/xml")
            if head == "bytes":
                return self.send_body(200, pattern(0, int(parts[1])))
            if head == "unsized":
                self.send_response(200)
                self.end_headers()
                self.wfile.write(pattern(0, int(parts[1])))
                self.close_connection = True
                return
            if head == "status":
                code = int(parts[1])
                return self.send_body(code, ("status %d" % code).encode(), "text/plain")
            if head == "r":
                n = int(parts[1])
                rest = "/".join(parts[2:])
                return self.redirect("/" + rest if n <= 1 else "/r/%d/%s" % (n - 1, rest))
            if head == "to-http":
                port = self.server.server_address[1]
                return self.redirect("http://127.0.0.1:%d/%s" % (port, "/".join(parts[1:])))
            if head == "stall":
                n = int(parts[1])
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(pattern(0, n))
                self.wfile.flush()
                return self.hold()
            if head == "logcollectionservice":
                mode_path = os.path.join(self.server.root, "logcollection.mode")
                mode = open(mode_path).read().split() if os.path.isfile(mode_path) else ["status", "404"]
                if mode[0] == "file":
                    with open(os.path.join(self.server.root, os.path.basename(mode[1])), "rb") as f:
                        return self.send_body(200, f.read(), "text/xml")
                if mode[0] == "stall":
                    self.send_response(200)
                    self.send_header("Content-Length", "1000")
                    self.end_headers()
                    self.wfile.flush()
                    return self.hold()
                code = int(mode[1])
                return self.send_body(code, ("status %d" % code).encode(), "text/plain")
            if head == "silent":
                return self.hold()
            if head == "slow":
                total, chunk, ms = int(parts[1]), int(parts[2]), int(parts[3])
                self.send_response(200)
                self.send_header("Content-Length", str(total))
                self.end_headers()
                sent = 0
                while sent < total and not self.server.stopping.is_set():
                    count = min(chunk, total - sent)
                    self.wfile.write(pattern(sent, count))
                    self.wfile.flush()
                    sent += count
                    time.sleep(ms / 1000.0)
                return
            return self.send_body(404, b"unknown path", "text/plain")
        except (ssl.SSLError, OSError):
            return

    def hold(self):
        # Keeps the connection open and silent until the client leaves or the server stops.
        self.server.stopping.wait(120)


class Tunnel(socketserver.BaseRequestHandler):
    """One CONNECT request: the tunnel to 127.0.0.1 at the port it names."""

    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head and len(head) < 65536:
            piece = self.request.recv(4096)
            if not piece:
                return
            head += piece
        first = head.split(b"\r\n", 1)[0].decode("latin-1").split()
        if len(first) < 2 or first[0] != "CONNECT":
            self.request.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        with LOG_LOCK:
            with open(self.server.log_path, "a") as f:
                f.write("PROXY CONNECT " + first[1] + "\n")
        port = int(first[1].rsplit(":", 1)[1])
        try:
            upstream = socket.create_connection(("127.0.0.1", port), timeout=10)
        except OSError:
            self.request.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        ends = [self.request, upstream]
        try:
            while not self.server.stopping.is_set():
                ready, _, _ = select.select(ends, [], [], 0.2)
                for end in ready:
                    data = end.recv(65536)
                    if not data:
                        return
                    (upstream if end is self.request else self.request).sendall(data)
        except OSError:
            return
        finally:
            upstream.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    cert, key = make_cert(args.dir, "server")
    make_cert(args.dir, "other")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.dir
    server.log_path = os.path.join(args.dir, "requests.log")
    server.stopping = threading.Event()
    open(server.log_path, "w").close()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    # The handshake runs in each connection's own thread, so a client that
    # never completes it cannot hold up the others.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    proxy = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Tunnel)
    proxy.daemon_threads = True
    proxy.log_path = server.log_path
    proxy.stopping = server.stopping
    threading.Thread(target=proxy.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    print("READY %d %d" % (server.server_address[1], proxy.server_address[1]), flush=True)

    def watch_parent():
        # Ends with the test that started it, even when that test was killed.
        sys.stdin.read()
        server.stopping.set()
        proxy.shutdown()
        server.shutdown()

    threading.Thread(target=watch_parent, daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.stopping.set()


if __name__ == "__main__":
    main()
