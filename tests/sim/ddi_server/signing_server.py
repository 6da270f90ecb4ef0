#!/usr/bin/env python3
"""HTTPS stand-in for the personalization signing server, for the bridge's developer-image
tests. It reads every request with plistlib (a reader independent of the bridge's), checks the
request's keys against what the phone in the test reported, and answers from a script: one
entry per request, the last one repeating.

Usage: signing_server.py --cert PEM --key PEM --script JSON --expect JSON --log FILE --ready FILE
Answers: "ok", "http503", "status93", "status94", "noticket", "huge" (4 MiB + 1 byte), "stall".
Each request appends one JSON line to the log: {"answer": ..., "problems": [...], "headers": {...}}.
The server listens on 127.0.0.1 on a port of the system's choosing (written to the ready file)
and ends when its standard input closes.
"""
import argparse
import http.server
import json
import os
import plistlib
import socketserver
import ssl
import threading
import time

from https_stand_in import serve_until_input_closes

MAX_BODY = 4 * 1024 * 1024


def wanting(request, problems):
    """A check that `request` holds `key` with exactly `value` (of its type), noted in `problems`."""
    def want(key, value):
        if key not in request:
            problems.append("missing " + key)
        elif request[key] != value or type(request[key]) is not type(value):
            problems.append("%s is %r, not %r" % (key, request[key], value))
    return want


def check_host_fields(request, problems):
    for key in ("@HostPlatformInfo", "@VersionInfo", "@UUID"):
        if not isinstance(request.get(key), str):
            problems.append("missing " + key)


def check_entries(request, names, problems, sha384=False):
    """Each named payload entry is there, without its "Info", with its digest as data (of
    SHA-384's 48 bytes for a cryptex)."""
    for name in names:
        entry = request.get(name)
        if not isinstance(entry, dict):
            problems.append("missing entry " + name)
            continue
        if "Info" in entry:
            problems.append(name + " still has Info")
        digest = entry.get("Digest")
        if sha384 and (not isinstance(digest, bytes) or len(digest) != 48):
            problems.append(name + " has no SHA-384 Digest data")
        elif not sha384 and not isinstance(digest, bytes):
            problems.append(name + " has no Digest data")


def check_cryptex_request(request, expect):
    """A cryptex ticket request: the identity's tags, the phone's identifiers, the cryptex nonce
    and the trusted payload entries without their Info."""
    problems = []

    want = wanting(request, problems)

    want("@Cryptex1,Ticket", True)
    want("Cryptex1,Nonce", bytes.fromhex(expect["nonce"]))
    want("Cryptex1,NonceDomain", expect["nonce_domain"])
    for key, value in expect.get("identifiers", {}).items():
        want(key, value)
    check_host_fields(request, problems)
    check_entries(request, expect.get("entries", []), problems, sha384=True)
    return problems


def check_request(request, expect):
    if expect.get("kind") == "cryptex":
        return check_cryptex_request(request, expect)
    problems = []

    want = wanting(request, problems)

    want("@ApImg4Ticket", True)
    want("@BBTicket", True)
    want("ApBoardID", expect["board"])
    want("ApChipID", expect["chip"])
    want("ApECID", expect["ecid"])
    want("ApNonce", bytes.fromhex(expect["nonce"]))
    want("ApProductionMode", True)
    want("ApSecurityDomain", 1)
    want("ApSecurityMode", True)
    want("SepNonce", bytes(20))
    want("UID_MODE", False)
    check_host_fields(request, problems)
    for key, value in expect.get("identifiers", {}).items():
        want(key, value)
    check_entries(request, expect.get("entries", []), problems)
    for name in expect.get("absent", []):
        if name in request:
            problems.append("untrusted entry " + name + " was sent")
    for name, fields in expect.get("rules", {}).items():
        for key, value in fields.items():
            if request.get(name, {}).get(key) != value:
                problems.append("%s.%s is %r, not %r" % (name, key, request.get(name, {}).get(key), value))
    return problems


def answer_body(mode, request):
    if mode == "status93":
        return b"STATUS=93&MESSAGE=An internal error occurred."
    if mode == "status94":
        return b"STATUS=94&MESSAGE=This device isn't eligible for the requested build."
    ticket = b"ticket-for-%d" % request.get("ApECID", 0)
    key = "Cryptex1,Ticket" if request.get("@Cryptex1,Ticket") else "ApImg4Ticket"
    answer = {} if mode == "noticket" else {key: ticket}
    body = b"STATUS=0&MESSAGE=SUCCESS&REQUEST_STRING=" + plistlib.dumps(answer)
    if mode == "huge":
        body += b" " * (MAX_BODY + 1 - len(body))
    return body


def main():
    parser = argparse.ArgumentParser()
    for name in ("cert", "key", "script", "expect", "log", "ready"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    script = json.load(open(args.script))
    expect = json.load(open(args.expect))
    lock = threading.Lock()
    served = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            payload = self.rfile.read(length)
            with lock:
                mode = script[min(served[0], len(script) - 1)]
                served[0] += 1
            problems = []
            request = {}
            try:
                request = plistlib.loads(payload)
                problems = check_request(request, expect)
            except Exception as error:  # the log says what was wrong with the request
                problems = ["unreadable request: %s" % error]
            headers = {name: self.headers.get(name) for name in ("Content-Type", "User-Agent", "Cache-Control")}
            with lock, open(args.log, "a") as log:
                log.write(json.dumps({"answer": mode, "problems": problems, "headers": headers}) + "\n")
            if mode == "stall":
                time.sleep(120)
                return
            if mode == "http503":
                self.send_response(503)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            body = answer_body(mode, request)
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                return

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    serve_until_input_closes(server, args.cert, args.key, args.ready)
    os._exit(0)  # stalled handlers must not hold the exit


if __name__ == "__main__":
    main()
