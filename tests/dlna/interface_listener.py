#!/usr/bin/env python3
"""Hears the renderer's alive and byebye rounds on the group, interface by interface.

Usage: interface_listener.py READY_FILE ALIVE_FILE UDN HTTP_PORT ADDRESS[=LOCATION_HOST]...
It joins the group on each ADDRESS (one of this namespace's interfaces), writes READY_FILE,
and tells each datagram's arrival interface from IP_PKTINFO. Once six alive messages came in on
every interface it writes ALIVE_FILE, then waits for six byebye messages on every interface.
Checks: per interface the six targets in order, each alive's LOCATION naming LOCATION_HOST (the
renderer's address on that link; the interface's own address when the renderer is local), no byebye with LOCATION or SERVER. Exit 0 when all held."""
import fcntl
import socket
import struct
import sys
import time

GROUP = '239.255.255.250'
PORT = 1900
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # <linux/in.h>
ready_file, alive_file, udn, http_port = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
location_of = dict((a.split('=') + [a])[:2] for a in sys.argv[5:])
addresses = list(location_of)
NTS = ['upnp:rootdevice', udn, 'urn:schemas-upnp-org:device:MediaRenderer:1',
       'urn:schemas-upnp-org:service:AVTransport:1', 'urn:schemas-upnp-org:service:ConnectionManager:1',
       'urn:schemas-upnp-org:service:RenderingControl:1']
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def fields_of(message):
    fields = {}
    for line in message.decode('ascii').split('\r\n')[1:]:
        if ':' in line:
            name, value = line.split(':', 1)
            fields[name.strip().upper()] = value.strip()
    return fields


listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
listener.bind(('', PORT))
index_of = {}
for address in addresses:
    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(GROUP) + socket.inet_aton(address))
# Each joined address's interface index, from the interface's own address (SIOCGIFADDR).
probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for name_index, name in socket.if_nameindex():
    try:
        own = socket.inet_ntoa(fcntl.ioctl(probe.fileno(), 0x8915, struct.pack('256s', name.encode()))[20:24])
    except OSError:
        continue
    if own in addresses:
        index_of[name_index] = own
probe.close()
check(sorted(index_of.values()) == sorted(addresses), 'an interface for every address: %s' % index_of)
open(ready_file, 'w').close()

heard = {address: {'ssdp:alive': [], 'ssdp:byebye': []} for address in addresses}


def have(kind):
    return all(len(heard[a][kind]) >= 6 for a in addresses)


deadline = time.monotonic() + 30
wrote_alive = False
while time.monotonic() < deadline and not have('ssdp:byebye'):
    listener.settimeout(max(0.01, deadline - time.monotonic()))
    try:
        data, ancillary, _, _ = listener.recvmsg(9000, socket.CMSG_SPACE(12))
    except socket.timeout:
        break
    arrived = None
    for level, kind, payload in ancillary:
        if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
            arrived = index_of.get(struct.unpack('i4s4s', payload[:12])[0])
    if arrived is None or not data.startswith(b'NOTIFY'):
        continue
    fields = fields_of(data)
    if fields.get('NTS') in heard[arrived]:
        heard[arrived][fields['NTS']].append(fields)
    if not wrote_alive and have('ssdp:alive'):
        open(alive_file, 'w').close()
        wrote_alive = True

for address in addresses:
    alive = heard[address]['ssdp:alive']
    byebye = heard[address]['ssdp:byebye']
    print('%s: %d alive, %d byebye' % (address, len(alive), len(byebye)))
    check(len(alive) == 6, '%s: six alive, got %d' % (address, len(alive)))
    check(len(byebye) == 6, '%s: six byebye, got %d' % (address, len(byebye)))
    check([f.get('NT') for f in alive] == NTS, '%s: alive targets in order' % address)
    check([f.get('NT') for f in byebye] == NTS, '%s: byebye targets in order' % address)
    for fields in alive:
        check(fields.get('LOCATION') == 'http://%s:%d/dlna/device.xml' % (location_of[address], http_port),
              '%s: alive LOCATION %s' % (address, fields.get('LOCATION')))
    for fields in byebye:
        check('LOCATION' not in fields and 'SERVER' not in fields, '%s: byebye without LOCATION and SERVER' % address)
for failure in failures:
    print('FAIL', failure)
sys.exit(1 if failures else 0)
