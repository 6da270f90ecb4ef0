#!/usr/bin/env python3
"""The phone's end of a RemoteXPC connection on an independent HTTP/2 stack (python3-h2).

Reads a client's bytes from standard input until it closes, writes what the HTTP/2 stack saw as
one JSON line on standard error, and answers on standard output: its settings and the
acknowledgement of ours, a PING, a connection WINDOW_UPDATE, a response on the root channel whose
DATA carries the bytes given in hex as the first argument, RST_STREAM on the reply channel and
GOAWAY.
"""
import json
import sys

import h2.config
import h2.connection
import h2.events


def main():
    reply = bytes.fromhex(sys.argv[1])
    config = h2.config.H2Configuration(client_side=False, validate_inbound_headers=False,
                                       normalize_inbound_headers=False)
    conn = h2.connection.H2Connection(config=config)
    conn.initiate_connection()
    seen = []
    for event in conn.receive_data(sys.stdin.buffer.read()):
        entry = {"event": type(event).__name__}
        if isinstance(event, h2.events.RemoteSettingsChanged):
            entry["settings"] = {str(int(k)): v.new_value for k, v in event.changed_settings.items()}
        if isinstance(event, h2.events.WindowUpdated):
            entry["stream"] = event.stream_id
            entry["delta"] = event.delta
        if isinstance(event, (h2.events.RequestReceived, h2.events.DataReceived)):
            entry["stream"] = event.stream_id
        if isinstance(event, h2.events.DataReceived):
            entry["data"] = event.data.hex()
        if isinstance(event, h2.events.PingReceived):
            entry["ping"] = event.ping_data.hex()
        seen.append(entry)
    conn.ping(b"\x01\x02\x03\x04\x05\x06\x07\x08")
    conn.increment_flow_control_window(4096)
    conn.send_headers(1, [(":status", "200")])
    conn.send_data(1, reply)
    conn.reset_stream(3, error_code=8)
    conn.close_connection(error_code=0, last_stream_id=3)
    sys.stdout.buffer.write(conn.data_to_send())
    sys.stdout.flush()
    sys.stderr.write(json.dumps(seen) + "\n")


if __name__ == "__main__":
    main()
