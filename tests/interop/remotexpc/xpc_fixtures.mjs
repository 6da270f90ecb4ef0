// RemoteXPC messages written and read by an independent encoder, for the bridge's codec tests.
//   node xpc_fixtures.mjs encode         one line per fixture: name, tab, hex of the whole message
//   node xpc_fixtures.mjs decode FILE    FILE holds "name<TAB>hex" lines; prints "name<TAB>json"
//                                        of each message as this library reads it
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { plain } from './plain_json.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// The codec is not among the package's exports; it is loaded from its file.
const library = join(here, 'node_modules/appium-ios-remotexpc/build/src');
const { encodeMessage, decodeMessage } = await import(join(library, 'lib/remote-xpc/xpc-protocol.js'));
const { XPCUUID } = await import(join(library, 'lib/remote-xpc/xpc-uuid.js'));

const fixtures = {
    handshake: {
        flags: 0x00000101, id: 0n,
        body: { MessageType: 'Handshake', MessagingProtocolVersion: 3, Properties: { UniqueDeviceID: '00008110-000A1B2C3D4E5F60', ProductVersion: '17.4' },
                Services: { 'com.apple.coredevice.echo': { Port: '58000', Properties: { UsesRemoteXPC: true } } } },
    },
    scalars: {
        flags: 0x00010101, id: 7n,
        body: { negative: -42, large: 1n << 63n, zero: 0, yes: true, no: false, ratio: 0.375, nothing: null,
                when: new Date(1700000000123), name: 'héllo ✓', empty: '' },
    },
    bytes: {
        flags: 0x00000101, id: 1n << 40n,
        body: { payload: Buffer.from([0, 1, 2, 3, 250, 251, 252]), none: Buffer.alloc(0), odd: Buffer.from('abcde'),
                session: new XPCUUID('6ba7b810-9dad-11d1-80b4-00c04fd430c8') },
    },
    nested: {
        flags: 0x00000101, id: 3n,
        body: { list: [1, 'two', [3, { four: 4 }], {}, []], deep: { a: { b: { c: ['end'] } } } },
    },
    empty: { flags: 0x00000001, id: 9n, body: null },
};


const [mode, file] = process.argv.slice(2);
if (mode === 'encode') {
    for (const [name, message] of Object.entries(fixtures))
        process.stdout.write(`${name}\t${encodeMessage(message).toString('hex')}\n`);
} else if (mode === 'decode') {
    for (const line of readFileSync(file, 'utf8').split('\n')) {
        if (!line) continue;
        const [name, hex] = line.split('\t');
        const { message, bytesConsumed } = decodeMessage(Buffer.from(hex, 'hex'));
        const seen = { flags: message.flags, id: message.id?.toString(), body: plain(message.body), bytesConsumed };
        process.stdout.write(`${name}\t${JSON.stringify(seen)}\n`);
    }
} else {
    process.stderr.write('usage: xpc_fixtures.mjs encode | decode FILE\n');
    process.exit(2);
}
