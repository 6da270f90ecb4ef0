#!/usr/bin/env python3
"""Drives the renderer's connection limits from several loopback source addresses: a peer's
ninth connection is closed unanswered, a 33rd connection waits in the backlog until a served
one ends, and is then answered. Prints what went wrong; exit 0 when the limits hold."""
import socket
import sys
import time

port = int(sys.argv[1])
GET = b"GET /dlna/device.xml HTTP/1.1\r\nHost: x\r\n\r\n"


def connect(source):
    s = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0))
    return s


def stalled(source):
    s = connect(source)
    s.sendall(b"GET / HTTP/1.1\r\n")
    return s


def answer(s, timeout):
    s.settimeout(timeout)
    try:
        return s.recv(64)
    except socket.timeout:
        return None
    except ConnectionResetError:
        return b""


held = [stalled("127.0.0.2") for _ in range(8)]
time.sleep(0.4)
ninth = connect("127.0.0.2")
ninth.sendall(GET)
got = answer(ninth, 3)
if got != b"":
    sys.exit(f"a peer's ninth connection got {got!r}, wanted it closed unanswered")

for source in ("127.0.0.3", "127.0.0.4", "127.0.0.5"):
    held += [stalled(source) for _ in range(8)]
time.sleep(0.4)
waiting = connect("127.0.0.6")
waiting.sendall(GET)
got = answer(waiting, 0.6)
if got is not None:
    sys.exit(f"the 33rd connection got {got!r} while 32 were served, wanted it to wait")
held.pop().close()
got = answer(waiting, 3)
if not got or not got.startswith(b"HTTP/1.1 200 OK"):
    sys.exit(f"the 33rd connection got {got!r} after a served one ended, wanted the description")
print("limits hold")
