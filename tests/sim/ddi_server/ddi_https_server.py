#!/usr/bin/env python3
"""HTTPS stand-in for the image repository, its raw endpoint and its mirrors, for the bridge's
download tests. One process serves one address; what each path answers comes from a JSON route
table, so a test can make a host polite or rude (wrong Content-Range, a byte too many, a
redirect to another host, a rate limit, a stall, a slow line).

Usage: ddi_https_server.py --bind ADDR --port N --cert PEM --key PEM --routes JSON --log FILE
       --ready FILE
The server ends when its standard input closes (or on SIGTERM). Every request line is appended
to the log file as "METHOD PATH RANGE AUTH PEER" so the test can see what was asked and from
which address (a proxy's outgoing address shows that a request came through it).
"""
import argparse
import http.server
import json
import socketserver
import ssl
import threading
import time

from https_stand_in import serve_until_input_closes


def main():
    parser = argparse.ArgumentParser()
    for name in ("bind", "cert", "key", "routes", "log", "ready"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--port", type=int, default=443)
    args = parser.parse_args()
    routes = json.load(open(args.routes))
    log_lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            peer = self.client_address[0]
            with log_lock, open(args.log, "a") as log:
                log.write("GET %s %s %s %s\n" % (self.path, self.headers.get("Range", "-"),
                                                 "auth" if self.headers.get("Authorization") else "-", peer))
            route = routes.get(self.path) or routes.get(self.path.split("?")[0])
            if route is not None and "only_from" in route and peer not in route["only_from"]:
                # A road that is blocked: the connection ends without an answer.
                self.close_connection = True
                return
            if route is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if "redirect" in route:
                self.send_response(302)
                self.send_header("Location", route["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = b""
            if "file" in route:
                body = open(route["file"], "rb").read()
            elif "json" in route:
                body = json.dumps(route["json"]).encode()
            if route.get("extra_byte"):
                body += b"X"
            status = route.get("status", 200)
            content_range = None
            wanted = self.headers.get("Range")
            if wanted and route.get("ranges") and status == 200:
                first, last = wanted.split("=")[1].split("-")
                first, last = int(first), min(int(last), len(body) - 1)
                content_range = route.get("content_range", "bytes %d-%d/%d" % (first, last, len(body)))
                body = body[first:last + 1]
                status = 206
            self.send_response(status)
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            if content_range:
                self.send_header("Content-Range", content_range)
            if route.get("no_length"):
                # The end of the body is the end of the connection.
                self.send_header("Connection", "close")
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(route.get("length", len(body))))
            self.end_headers()
            rate = route.get("rate")  # bytes per second
            stall_after = route.get("stall_after")
            sent = 0
            piece = 16384
            try:
                while sent < len(body):
                    if stall_after is not None and sent >= stall_after:
                        time.sleep(route.get("stall_seconds", 30))
                        return
                    chunk = body[sent:sent + piece]
                    if rate:  # the line's pace comes before the bytes, so a small body is slow too
                        time.sleep(len(chunk) / rate)
                    self.wfile.write(chunk)
                    self.wfile.flush()
                    sent += len(chunk)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                return

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server((args.bind, args.port), Handler)
    serve_until_input_closes(server, args.cert, args.key, args.ready)
    server.shutdown()


if __name__ == "__main__":
    main()
