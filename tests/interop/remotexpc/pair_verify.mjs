// Pairs with a phone's RemotePairing service and verifies the pairing, as an independent host:
//   node pair_verify.mjs HOST PORT IDENTIFIER
// Pair setup uses the PIN 000000; the pair record goes under $HOME. Pair verify then opens the
// encrypted channel and asks for the tunnel's listener. Prints "paired <device id>", "verified",
// and "listener <port> psk <bytes>" as each step succeeds.
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));
const library = join(here, 'node_modules/appium-ios-remotexpc/build/src');
const tv = await import(join(library, 'lib/apple-tv/index.js'));

const [host, port, identifier] = process.argv.slice(2);
const device = { name: 'phone', identifier, hostname: host, ip: host, port: Number(port), model: 'iPhone', version: '17.4' };
const pin = { promptForPIN: async () => '000000', promptForInput: async () => '000000' };

const pairing = new tv.AppleTVPairingService(pin, { timeout: 20000, discoveryTimeout: 1000, maxRetries: 1 });
const paired = await pairing.pairWithDevice(device);
process.stdout.write(`paired ${paired.deviceId}\n`);

const tunnels = new tv.AppleTVTunnelService();
try {
    const { tcpSocket, psk } = await tunnels.startTunnel(undefined, undefined, { devices: [device] });
    process.stdout.write('verified\n');
    process.stdout.write(`listener ${tcpSocket.remotePort} psk ${psk.length}\n`);
    tcpSocket.destroy();
} finally {
    tunnels.disconnect();
}
