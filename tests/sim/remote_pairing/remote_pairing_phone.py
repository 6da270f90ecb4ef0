#!/usr/bin/python3
"""The phone's side of RemotePairing for the tests, written apart from the bridge's C++ on
python3-srp and python3-cryptography: the control channel on TCP ("RPPairing" frames of JSON),
pair setup (SRP-6a, 3072-bit group, SHA-512, PIN 000000), pair verify, the encrypted requests and
the tunnel's listener, which is `openssl s_server -psk` under the key the host gave.

Prints "LISTENING <port>" once it accepts connections; hosts it has paired with are kept in
--state (JSON), so a second run verifies what the first one paired. With --tunnel-relay, what the
host sends in the tunnel (from its "CDTunnel" handshake on) goes to that TCP address and its
answers come back, so the tunnel can end in a network stack of the test's choosing; when either
side ends, the other is ended too.
"""
import argparse
import signal
import base64
import json
import os
import socket
import struct
import subprocess
import sys
import threading
import time

import srp._pysrp as srp
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.exceptions import InvalidSignature, InvalidTag

MAGIC = b"RPPairing"
N_3072 = (
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B"
    "302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE6"
    "49286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB9ED529077096966D"
    "670C354E4ABC9804F1746C08CA18217C32905E462E36CE3BE39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7D"
    "B3970F85A6E1E4C7ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
    "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF")
T_METHOD, T_IDENTIFIER, T_SALT, T_PUBLIC_KEY, T_PROOF, T_ENCRYPTED, T_STATE, T_ERROR, T_SIGNATURE, T_INFO = (
    0, 1, 2, 3, 4, 5, 6, 7, 10, 0x11)
ERROR_AUTHENTICATION = 2

srp.rfc5054_enable()


def _standard_hnxorg(hash_class, N, g):
    """H(N) xor H(g) with g unpadded, as SRP-6a's proof has it; the library's RFC 5054 mode pads
    g here too, which only its k should take."""
    hn = hash_class(srp.long_to_bytes(N)).digest()
    hg = hash_class(srp.long_to_bytes(g)).digest()
    return bytes(a ^ b for a, b in zip(hn, hg))


srp.HNxorg = _standard_hnxorg


def tlv_encode(items):
    out = bytearray()
    for kind, value in items:
        if isinstance(value, int):
            value = bytes([value])
        offset = 0
        while True:
            piece = value[offset:offset + 255]
            out += bytes([kind, len(piece)]) + piece
            offset += 255
            if offset >= len(value):
                break
    return bytes(out)


def tlv_decode(data):
    items = {}
    last, at = None, 0
    while at < len(data):
        kind, length = data[at], data[at + 1]
        value = data[at + 2:at + 2 + length]
        if kind == last and kind in items:
            items[kind] += value
        else:
            items.setdefault(kind, value)
        last = kind if length == 255 else None
        at += 2 + length
    return items


def opack_encode(value):
    """The OPACK forms the phone writes: text and dictionaries of them (its "Info" to the host)."""
    if isinstance(value, str):
        raw = value.encode()
        if len(raw) <= 0x20:
            return bytes([0x40 + len(raw)]) + raw
        return bytes([0x61, len(raw)]) + raw if len(raw) < 256 else bytes([0x62]) + len(raw).to_bytes(2, "little") + raw
    if isinstance(value, dict) and len(value) < 15:
        return bytes([0xE0 + len(value)]) + b"".join(opack_encode(k) + opack_encode(v) for k, v in value.items())
    raise ValueError("no OPACK form for %r" % (value,))


def opack_decode(data, at=0):
    """One OPACK value from data[at:] and where the next begins (the host's "Info" dictionary)."""
    kind = data[at]
    at += 1
    little = lambda start, size: int.from_bytes(data[start:start + size], "little")
    if kind in (0x01, 0x02):
        return kind == 0x01, at
    if kind == 0x04:
        return None, at
    if kind == 0x05:
        return data[at:at + 16], at + 16
    if 0x08 <= kind <= 0x2F:
        return kind - 0x08, at
    if 0x30 <= kind <= 0x33:
        size = 1 << (kind - 0x30)
        return little(at, size), at + size
    if kind == 0x36:
        return struct.unpack("<d", data[at:at + 8])[0], at + 8
    if 0x40 <= kind <= 0x64 or 0x70 <= kind <= 0x94:
        text = kind <= 0x64
        base, sized = (0x40, 0x60) if text else (0x70, 0x90)
        if kind <= sized:
            size = kind - base
        else:
            width = {1: 1, 2: 2, 3: 3 if text else 4, 4: 4 if text else 8}[kind - sized]
            size, at = little(at, width), at + width
        value = data[at:at + size]
        return (value.decode() if text else bytes(value)), at + size
    if 0xD0 <= kind <= 0xDF or 0xE0 <= kind <= 0xEF:
        pairs = kind >= 0xE0
        count = kind - (0xE0 if pairs else 0xD0)
        endless = count == 15
        items = []
        while (data[at] != 0x03) if endless else (len(items) < count * (2 if pairs else 1)):
            item, at = opack_decode(data, at)
            items.append(item)
        if endless:
            at += 1
        return (dict(zip(items[::2], items[1::2])) if pairs else items), at
    raise ValueError("unknown OPACK type 0x%02x" % kind)


def hkdf(secret, salt, info):
    return HKDF(hashes.SHA512(), 32, salt or None, info).derive(secret)


def nonce_of(label):
    return b"\0\0\0\0" + label


def raw_public(key):
    return key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


class Phone:
    def __init__(self, identifier, state, psk_log, tunnel_relay):
        self.identifier = identifier
        self.state_path = state
        self.psk_log = psk_log
        self.tunnel_relay = tunnel_relay
        self.hosts = {}
        # What each paired host told of itself ("Info"), bytes as hex, for the tests to read.
        self.host_info = {}
        if os.path.exists(state):
            with open(state) as file:
                saved = json.load(file)
            self.hosts = saved.get("hosts", {})
            self.host_info = saved.get("info", {})
            self.key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(saved["key"]))
        else:
            self.key = Ed25519PrivateKey.generate()
            self.save()
        self.lock = threading.Lock()
        self.servers = []

    def save(self):
        secret = self.key.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                        serialization.NoEncryption())
        with open(self.state_path, "w") as file:
            json.dump({"key": secret.hex(), "hosts": self.hosts, "info": self.host_info}, file)


class Connection:
    def __init__(self, phone, sock):
        self.phone = phone
        self.sock = sock
        self.buffer = b""
        self.sequence = 0
        self.setup = None
        self.verify = None
        self.keys = None
        self.sent_boxes = 0
        self.received_boxes = 0

    def read_message(self):
        while True:
            if len(self.buffer) >= 11:
                if self.buffer[:9] != MAGIC:
                    raise ValueError("lost framing")
                length = struct.unpack(">H", self.buffer[9:11])[0]
                if len(self.buffer) >= 11 + length:
                    body = self.buffer[11:11 + length]
                    self.buffer = self.buffer[11 + length:]
                    return json.loads(body)
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk

    def send(self, message):
        envelope = dict(message, originatedBy="device", sequenceNumber=self.sequence)
        self.sequence += 1
        body = json.dumps(envelope).encode()
        self.sock.sendall(MAGIC + struct.pack(">H", len(body)) + body)

    def send_plain(self, body):
        self.send({"message": {"plain": {"_0": body}}})

    def send_pairing(self, items):
        data = base64.b64encode(tlv_encode(items)).decode()
        self.send_plain({"event": {"_0": {"pairingData": {"_0": {"data": data, "kind": "", "startNewSession": False}}}}})

    def run(self):
        try:
            while True:
                message = self.read_message()
                if message is None:
                    return
                body = message["message"]
                if "plain" in body:
                    if not self.plain(body["plain"]["_0"]):
                        return
                elif "streamEncrypted" in body:
                    self.encrypted(body["streamEncrypted"]["_0"])
        except (ConnectionError, OSError):
            pass
        finally:
            self.sock.close()

    def plain(self, body):
        if "request" in body and "handshake" in body["request"]["_0"]:
            self.send_plain({"response": {"_1": {"handshake": {"_0": {
                "peerDeviceInfo": {"identifier": self.phone.identifier, "model": "iPhone15,2"},
                "wireProtocolVersion": 19}}}}})
            return True
        event = body.get("event", {}).get("_0", {})
        if "pairingData" in event:
            inner = event["pairingData"]["_0"]
            items = tlv_decode(base64.b64decode(inner["data"]))
            if inner["kind"] == "verifyManualPairing":
                self.pair_verify(items)
                return True
            return self.pair_setup(items)
        return True

    def pair_verify(self, items):
        state = items.get(T_STATE, b"\0")[0]
        if state == 1:
            ephemeral = X25519PrivateKey.generate()
            host_public = items[T_PUBLIC_KEY]
            shared = ephemeral.exchange(X25519PublicKey.from_public_bytes(host_public))
            key = hkdf(shared, b"Pair-Verify-Encrypt-Salt", b"Pair-Verify-Encrypt-Info")
            own_public = raw_public(ephemeral)
            identifier = self.phone.identifier.encode()
            signature = self.phone.key.sign(own_public + identifier + host_public)
            sealed = ChaCha20Poly1305(key).encrypt(
                nonce_of(b"PV-Msg02"), tlv_encode([(T_IDENTIFIER, identifier), (T_SIGNATURE, signature)]), None)
            self.verify = (shared, key, own_public, host_public)
            self.send_pairing([(T_STATE, 2), (T_PUBLIC_KEY, own_public), (T_ENCRYPTED, sealed)])
        elif state == 3 and self.verify:
            shared, key, own_public, host_public = self.verify
            try:
                inner = tlv_decode(ChaCha20Poly1305(key).decrypt(nonce_of(b"PV-Msg03"), items[T_ENCRYPTED], None))
                host_id = inner[T_IDENTIFIER].decode()
                known = self.phone.hosts.get(host_id)
                if known is None:
                    raise InvalidSignature()
                Ed25519PublicKey.from_public_bytes(bytes.fromhex(known)).verify(
                    inner[T_SIGNATURE], host_public + inner[T_IDENTIFIER] + own_public)
            except (InvalidTag, InvalidSignature, KeyError):
                self.send_pairing([(T_STATE, 4), (T_ERROR, ERROR_AUTHENTICATION)])
                return
            self.keys = (hkdf(shared, b"", b"ClientEncrypt-main"), hkdf(shared, b"", b"ServerEncrypt-main"))
            self.send_pairing([(T_STATE, 4)])

    def pair_setup(self, items):
        state = items.get(T_STATE, b"\0")[0]
        if state == 1:
            salt, verifier = srp.create_salted_verification_key(
                "Pair-Setup", "000000", hash_alg=srp.SHA512, ng_type=srp.NG_CUSTOM, n_hex=N_3072, g_hex="05",
                salt_len=16)
            self.setup = srp.Verifier("Pair-Setup", salt, verifier, hash_alg=srp.SHA512, ng_type=srp.NG_CUSTOM,
                                      n_hex=N_3072, g_hex="05")
            s, B = self.setup.get_challenge()
            self.send_pairing([(T_STATE, 2), (T_SALT, s), (T_PUBLIC_KEY, B)])
        elif state == 3 and self.setup:
            proof = self.setup.verify_session(items[T_PROOF], items[T_PUBLIC_KEY])
            if proof is None:
                self.send_pairing([(T_STATE, 4), (T_ERROR, ERROR_AUTHENTICATION)])
                return True
            self.send_pairing([(T_STATE, 4), (T_PROOF, proof)])
        elif state == 5 and self.setup and self.setup.authenticated():
            session = self.setup.get_session_key()
            key = hkdf(session, b"Pair-Setup-Encrypt-Salt", b"Pair-Setup-Encrypt-Info")
            inner = tlv_decode(ChaCha20Poly1305(key).decrypt(nonce_of(b"PS-Msg05"), items[T_ENCRYPTED], None))
            host_x = hkdf(session, b"Pair-Setup-Controller-Sign-Salt", b"Pair-Setup-Controller-Sign-Info")
            Ed25519PublicKey.from_public_bytes(inner[T_PUBLIC_KEY]).verify(
                inner[T_SIGNATURE], host_x + inner[T_IDENTIFIER] + inner[T_PUBLIC_KEY])
            info = opack_decode(inner[T_INFO])[0] if T_INFO in inner else None
            with self.phone.lock:
                host = inner[T_IDENTIFIER].decode()
                self.phone.hosts[host] = inner[T_PUBLIC_KEY].hex()
                if isinstance(info, dict):
                    self.phone.host_info[host] = {
                        key: value.hex() if isinstance(value, bytes) else value for key, value in info.items()}
                self.phone.save()
            own_x = hkdf(session, b"Pair-Setup-Accessory-Sign-Salt", b"Pair-Setup-Accessory-Sign-Info")
            identifier = self.phone.identifier.encode()
            own_public = raw_public(self.phone.key)
            signature = self.phone.key.sign(own_x + identifier + own_public)
            own_info = opack_encode({"remotepairing_udid": self.phone.identifier})
            sealed = ChaCha20Poly1305(key).encrypt(nonce_of(b"PS-Msg06"), tlv_encode(
                [(T_IDENTIFIER, identifier), (T_PUBLIC_KEY, own_public), (T_SIGNATURE, signature),
                 (T_INFO, own_info)]), None)
            self.send_pairing([(T_STATE, 6), (T_ENCRYPTED, sealed)])
            # A new pairing ends the control connection, as the phone does.
            return False
        return True

    def encrypted(self, box):
        if self.keys is None:
            return
        client_key, server_key = self.keys
        nonce = self.received_boxes.to_bytes(12, "little")
        self.received_boxes += 1
        request = json.loads(ChaCha20Poly1305(client_key).decrypt(nonce, base64.b64decode(box), None))
        inner = request["request"]["_0"]
        if "createListener" in inner:
            psk = base64.b64decode(inner["createListener"]["key"])
            answer = {"createListener": {"port": self.listen_with_psk(psk), "devicePublicKey": ""}}
        else:
            answer = {"unknownRequest": {}}
        plain = json.dumps({"response": {"_1": answer}}).encode()
        nonce = self.sent_boxes.to_bytes(12, "little")
        self.sent_boxes += 1
        sealed = ChaCha20Poly1305(server_key).encrypt(nonce, plain, None)
        self.send({"message": {"streamEncrypted": {"_0": base64.b64encode(sealed).decode()}}})

    def listen_with_psk(self, psk):
        # The port is picked free, then handed to s_server: another process may take it in
        # between, and s_server then ends at once. A fresh port is tried then.
        for _ in range(5):
            port = self.free_port()
            server = subprocess.Popen(
                ["openssl", "s_server", "-quiet", "-nocert", "-psk", psk.hex(), "-psk_identity", "",
                 "-accept", str(port), "-naccept", "1", "-tls1_2", "-cipher", "PSK"],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.phone.servers.append(server)
            if self.await_listening(server, port):
                serve = self.relay_tunnel if self.phone.tunnel_relay else self.serve_tunnel
                threading.Thread(target=serve, args=(server,), daemon=True).start()
                return port
            if server.poll() is None:
                server.kill()
            server.wait(timeout=5)
        raise RuntimeError("openssl s_server did not listen on any of five ports")

    def free_port(self):
        if self.sock.family == socket.AF_INET6:
            probe = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
            probe.bind(("::", 0))
        else:
            probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            probe.bind((self.sock.getsockname()[0], 0))
        port = probe.getsockname()[1]
        probe.close()
        return port

    @staticmethod
    def await_listening(server, port, limit=10.0):
        """Whether s_server listens on the port within the limit (it prints nothing with -quiet).
        Only a socket in the LISTEN state on that local port counts."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if server.poll() is not None:
                return False
            # s_server listens on IPv6's any address, which takes IPv4 too.
            for name in ("/proc/net/tcp", "/proc/net/tcp6"):
                with open(name) as table:
                    for line in table.readlines()[1:]:
                        fields = line.split()
                        if len(fields) > 3 and fields[3] == "0A" and fields[1].endswith(":%04X" % port):
                            return True
            threading.Event().wait(0.02)
        return False

    def serve_tunnel(self, server):
        """The CoreDevice tunnel's handshake through s_server's standard streams; what follows
        it (the host's packets) goes to --psk-log."""
        received = b""
        while True:
            chunk = os.read(server.stdout.fileno(), 65536)
            if not chunk:
                return
            received += chunk
            if len(received) >= 10 and received[:8] == b"CDTunnel":
                length = struct.unpack(">H", received[8:10])[0]
                if len(received) >= 10 + length:
                    break
        request = json.loads(received[10:10 + length])
        answer = json.dumps({"type": "serverHandshakeResponse",
                             "clientParameters": {"address": "fd35:d15d:9fc2::2", "netmask": "ffff:ffff:ffff:ffff::",
                                                  "mtu": request.get("mtu", 1280)},
                             "serverAddress": "fd35:d15d:9fc2::1", "serverRSDPort": 58783}).encode()
        server.stdin.write(b"CDTunnel" + struct.pack(">H", len(answer)) + answer)
        server.stdin.flush()
        rest = received[10 + length:]
        log = open(self.phone.psk_log, "ab") if self.phone.psk_log else None
        while True:
            if log and rest:
                log.write(rest)
                log.flush()
            rest = os.read(server.stdout.fileno(), 65536)
            if not rest:
                return


    def relay_tunnel(self, server):
        """The tunnel's bytes both ways between s_server's standard streams and the relay."""
        host, _, port = self.phone.tunnel_relay.rpartition(":")
        try:
            relay = socket.create_connection((host, int(port)), timeout=10)
            relay.settimeout(None)
        except OSError:
            server.kill()
            return

        def to_relay():
            try:
                while True:
                    chunk = os.read(server.stdout.fileno(), 65536)
                    if not chunk:
                        break
                    relay.sendall(chunk)
            except OSError:
                pass
            try:
                relay.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

        threading.Thread(target=to_relay, daemon=True).start()
        try:
            while True:
                chunk = relay.recv(65536)
                if not chunk:
                    break
                server.stdin.write(chunk)
                server.stdin.flush()
        except OSError:
            pass
        # The relay ended the tunnel: so does the phone, at once (a phone that goes away sends
        # no TLS close).
        server.kill()
        relay.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--psk-log", default="")
    parser.add_argument("--tunnel-relay", default="", help="host:port the tunnel's bytes go to")
    arguments = parser.parse_args()
    # Asked to end, the phone ends its listeners' s_server children too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    phone = Phone(arguments.identifier, arguments.state, arguments.psk_log, arguments.tunnel_relay)
    family = socket.AF_INET6 if ":" in arguments.bind else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        # "::" takes IPv4 too: a phone reached at each of its addresses.
        listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    listener.bind((arguments.bind, arguments.port))
    listener.listen(8)
    print("LISTENING %d" % listener.getsockname()[1], flush=True)
    try:
        while True:
            sock, _ = listener.accept()
            threading.Thread(target=Connection(phone, sock).run, daemon=True).start()
    finally:
        for server in phone.servers:
            server.kill()


if __name__ == "__main__":
    main()
