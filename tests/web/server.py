#!/usr/bin/env python3
"""The web setups' test server: serves a folder on 127.0.0.1 over HTTPS (or plain HTTP),
each top path a mirror with its own behaviour, and logs every request it answers.

  server.py ROOT PORTFILE LOG [--tls CERT KEY] [--mirror NAME=MODE]...

MODE: files (the folder as it is), 404 (every file missing), tamper (each file with one
byte changed), cut (the first answer for each file ends after half of it, the connection
closed; later ones, ranges included, in full), noranges (ranges ignored: always 200 and
the whole file), stall (half of the file, then waits until ROOT/release exists, then
closes), redirect-http (a 302 to the same path over plain http). The port goes to
PORTFILE once the socket listens; the log has one line per request:
"MIRROR PATH RANGE STATUS" (RANGE "-" when none)."""
import http.server
import os
import socket
import ssl
import sys
import threading
import time


def main():
    root, portfile, log = sys.argv[1:4]
    args = sys.argv[4:]
    tls = None
    mirrors = {}
    while args:
        if args[0] == "--tls":
            tls = (args[1], args[2])
            args = args[3:]
        elif args[0] == "--mirror":
            name, mode = args[1].split("=", 1)
            mirrors[name] = mode
            args = args[2:]
        else:
            sys.exit("unknown argument " + args[0])
    lock = threading.Lock()
    cut_done = set()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def record(self, mirror, status):
            with lock, open(log, "a") as f:
                f.write("%s %s %s %d\n" % (mirror, self.path, self.headers.get("Range", "-").replace(" ", ""), status))

        def do_GET(self):
            parts = self.path.split("?", 1)[0].lstrip("/").split("/", 1)
            mirror = parts[0]
            mode = mirrors.get(mirror)
            name = parts[1] if len(parts) > 1 else ""
            path = os.path.join(root, os.path.basename(name))
            if mode is None or mode == "404" or not name or not os.path.isfile(path):
                self.record(mirror, 404)
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode == "redirect-http":
                self.record(mirror, 302)
                self.send_response(302)
                host = self.headers.get("Host", "127.0.0.1")
                self.send_header("Location", "http://%s/m-plain/%s" % (host, name))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            data = open(path, "rb").read()
            if mode == "tamper":
                data = bytearray(data)
                data[len(data) // 2] ^= 0x55
                data = bytes(data)
            start = 0
            rng = self.headers.get("Range")
            if rng and mode != "noranges" and rng.startswith("bytes=") and rng.endswith("-"):
                start = int(rng[6:-1])
            if start >= len(data) and start:
                self.record(mirror, 416)
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(data))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206 if start else 200
            body = data[start:]
            self.record(mirror, status)
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Accept-Ranges", "bytes")
            if status == 206:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
            self.end_headers()
            key = (mirror, name)
            if mode == "cut" and key not in cut_done:
                cut_done.add(key)
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if mode == "stall":
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                while not os.path.exists(os.path.join(root, "release")):
                    time.sleep(0.05)
                self.close_connection = True
                return
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls[0], tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(portfile + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(portfile + ".tmp", portfile)
    server.serve_forever()


if __name__ == "__main__":
    main()
