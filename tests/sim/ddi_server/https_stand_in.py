"""The start-up both HTTPS stand-ins share: TLS on the server's socket, serving on a thread of its
own, the port written to the ready file at once (renamed into place, so the test never reads half
of it), then waiting until the test closes our input."""
import os
import ssl
import sys
import threading


def serve_until_input_closes(server, cert, key, ready):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(ready + ".tmp", "w") as file:
        file.write(str(server.server_address[1]))
    os.rename(ready + ".tmp", ready)
    sys.stdin.read()
