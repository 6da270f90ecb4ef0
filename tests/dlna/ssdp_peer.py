#!/usr/bin/env python3
"""A discovery peer for the renderer: it listens to the group, searches, and checks what comes back.

Usage: ssdp_peer.py READY_FILE SEARCHED_FILE UDN HTTP_PORT
It writes READY_FILE once it listens, expects the renderer's alive round, runs its searches,
sends one search with MX 5 and writes SEARCHED_FILE; then it expects the byebye round (the
renderer is stopped meanwhile) and no reply to the delayed search. Exit 0 when all held."""
import select
import socket
import sys
import time

GROUP = '239.255.255.250'
PORT = 1900
ready_file, searched_file, udn, http_port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
NTS = ['upnp:rootdevice', udn, 'urn:schemas-upnp-org:device:MediaRenderer:1',
       'urn:schemas-upnp-org:service:AVTransport:1', 'urn:schemas-upnp-org:service:ConnectionManager:1',
       'urn:schemas-upnp-org:service:RenderingControl:1']
USNS = [udn + '::upnp:rootdevice', udn] + [udn + '::' + nt for nt in NTS[2:]]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def headers(message):
    lines = message.decode('ascii').split('\r\n')
    fields = {}
    for line in lines[1:]:
        if ':' in line:
            name, value = line.split(':', 1)
            fields[name.strip().upper()] = value.strip()
    return lines[0], fields


def collect(sock, seconds, wanted=None):
    got = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and (wanted is None or len(got) < wanted):
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            data, _ = sock.recvfrom(9000)
        except socket.timeout:
            break
        got.append(data)
    return got


listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('', PORT))
listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GROUP) + socket.inet_aton('127.0.0.1'))
open(ready_file, 'w').close()

# The alive round: six NOTIFYs, in table order, each pointing at the loopback address.
notifies = [m for m in collect(listener, 10, 6) if m.startswith(b'NOTIFY')]
check(len(notifies) == 6, 'six alive messages, got %d' % len(notifies))
for index, message in enumerate(notifies[:6]):
    start, fields = headers(message)
    check(start == 'NOTIFY * HTTP/1.1', 'alive request line')
    check(fields.get('NT') == NTS[index] and fields.get('USN') == USNS[index], 'alive %d target' % index)
    check(fields.get('NTS') == 'ssdp:alive', 'alive NTS')
    check(fields.get('LOCATION') == 'http://127.0.0.1:%d/dlna/device.xml' % http_port, 'alive LOCATION')
    check(fields.get('HOST') == '%s:%d' % (GROUP, PORT), 'alive HOST')
    check(message.endswith(b'\r\n\r\n'), 'alive ends with an empty line')

searcher = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
searcher.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('127.0.0.1'))
searcher.bind(('127.0.0.1', 0))


def search(st_line, mx_line='MX: 1\r\n', man='MAN: "ssdp:discover"\r\n', start='M-SEARCH * HTTP/1.1'):
    message = start + '\r\nHOST: 239.255.255.250:1900\r\n' + man + mx_line + st_line + '\r\n'
    searcher.sendto(message.encode('ascii'), (GROUP, PORT))


# (ST line, MX line, MAN line, request line, expected STs, longest wait)
cases = [
    ('ST: ssdp:all\r\n', 'MX: 3\r\n', 'MAN: "ssdp:discover"\r\n', 'M-SEARCH * HTTP/1.1', NTS, 4.0),
    ('ST: UPNP:ROOTDEVICE\r\n', 'MX: 1\r\n', 'MAN: "ssdp:discover"\r\n', 'M-SEARCH * HTTP/1.1', ['upnp:rootdevice'], 2.0),
    ('ST: %s\r\n' % udn, 'MX: 2x\r\n', 'MAN: "ssdp:discover"\r\n', 'M-SEARCH * HTTP/1.1', [udn], 1.0),
    ('', 'MX: 0\r\n', 'MAN: "ssdp:discover"\r\n', 'M-SEARCH * HTTP/1.1', NTS, 1.0),
    ('ST: urn:schemas-upnp-org:service:AVTransport:1\r\n', 'MX: 10\r\n', 'MAN: "ssdp:discover"\r\n',
     'M-SEARCH * HTTP/1.1', ['urn:schemas-upnp-org:service:AVTransport:1'], 6.0),
    ('ST: ssdp:all\r\n', '', '', 'M-SEARCH * HTTP/1.1', [], 1.0),
    ('ST: ssdp:all\r\n', '', 'MAN: "ssdp:discover"\r\n', 'NOTIFY * HTTP/1.1', [], 1.0),
    ('ST: urn:schemas-upnp-org:device:MediaServer:1\r\n', '', 'MAN: "ssdp:discover"\r\n', 'M-SEARCH * HTTP/1.1', [], 1.0),
]
for st_line, mx_line, man, start, expected, wait in cases:
    began = time.monotonic()
    search(st_line, mx_line, man, start)
    replies = collect(searcher, wait, len(expected) if expected else None)
    took = time.monotonic() - began
    label = repr((st_line, mx_line, man, start))
    check(len(replies) == len(expected), '%s: %d replies, wanted %d' % (label, len(replies), len(expected)))
    check(took <= wait + 0.2, '%s: took %.2f s' % (label, took))
    for reply, nt in zip(replies, expected):
        status, fields = headers(reply)
        check(status == 'HTTP/1.1 200 OK', label + ' status')
        check(fields.get('ST') == nt and fields.get('USN') == USNS[NTS.index(nt)], label + ' ST/USN ' + str(fields))
        check(fields.get('LOCATION') == 'http://127.0.0.1:%d/dlna/device.xml' % http_port, label + ' LOCATION')
        check(fields.get('EXT') == '' and fields.get('SERVER') == 'Windows/10.0 UPnP/1.0 Tavrin/1.0', label + ' EXT/SERVER')
        check(fields.get('DATE', '').endswith(' GMT') and len(fields.get('DATE', '')) == 29, label + ' DATE')
# The listener heard every search on the group; drop them before the byebye round.
collect(listener, 0.2)

# A flood from one address: at most ten searches a second are answered, six replies each.
for _ in range(200):
    search('ST: ssdp:all\r\n', 'MX: 0\r\n')
flood_replies = collect(searcher, 1.5)
check(len(flood_replies) <= 6 * 11, 'flood answered %d replies' % len(flood_replies))
check(len(flood_replies) >= 6, 'flood answered at all')
collect(listener, 0.2)
time.sleep(1.1)  # the bucket fills again

# A search with a delay, then the stop: the byebye round comes, the delayed replies never do.
search('ST: ssdp:all\r\n', 'MX: 5\r\n')
collect(listener, 0.1)  # the search itself, heard on the group
open(searched_file, 'w').close()
# Both sockets in arrival order: a reply sent before the stop (a short delay) comes before the
# byebye round; none may come after it.
events = []
deadline = time.monotonic() + 5.5
while time.monotonic() < deadline:
    readable, _, _ = select.select([listener, searcher], [], [], max(0.0, deadline - time.monotonic()))
    for sock in readable:
        events.append((sock is listener, sock.recvfrom(9000)[0]))
    if sum(1 for heard, m in events if heard and b'ssdp:byebye' in m) == 6 and deadline - time.monotonic() > 0.5:
        deadline = time.monotonic() + 0.5
byebyes = [m for heard, m in events if heard and b'ssdp:byebye' in m]
check(len(byebyes) == 6, 'six byebye messages, got %d' % len(byebyes))
for index, message in enumerate(byebyes[:6]):
    _, fields = headers(message)
    check(fields.get('NT') == NTS[index] and fields.get('USN') == USNS[index], 'byebye %d target' % index)
    check('LOCATION' not in fields and 'SERVER' not in fields, 'byebye without LOCATION and SERVER')
first_byebye = next((i for i, (heard, m) in enumerate(events) if heard and b'ssdp:byebye' in m), len(events))
late = [m for heard, m in events[first_byebye:] if not heard]
check(not late, 'replies to the delayed search after the byebye round: %d' % len(late))
print('flood replies %d' % len(flood_replies))
for failure in failures:
    print('FAIL', failure)
sys.exit(1 if failures else 0)
