// DTX messages with keyed-archive payloads, written and read by an independent implementation
// (appium-ios-remotexpc's DTX framing, auxiliary lists and NSKeyedArchiver coder), for the
// bridge's XCTest start.
//   node dtx_fixtures.mjs encode         one line per fixture: name, tab, hex of the whole message
//   node dtx_fixtures.mjs decode FILE    FILE holds "name<TAB>hex" lines; prints "name<TAB>json"
//                                        of each message as this library reads it
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { plain } from './plain_json.mjs';

const here = dirname(fileURLToPath(import.meta.url));
// The coders are not among the package's exports; they are loaded from their files.
const library = join(here, 'node_modules/appium-ios-remotexpc/build/src');
const { DTXMessage, MessageAux, DTX_CONSTANTS } = await import(join(library, 'services/ios/dvt/dtx-message.js'));
const { decodeNSKeyedArchiver } = await import(join(library, 'services/ios/dvt/nskeyedarchiver-decoder.js'));
const { DvtTestmanagedProxyService } = await import(join(library, 'services/ios/testmanagerd/index.js'));
const { parseBinaryPlist } = await import(join(library, 'lib/plist/index.js'));

// The service's own auxiliary and selector coders, used without a connection.
const coder = Object.create(DvtTestmanagedProxyService.prototype);

function message({ identifier, conversation = 0, channel, expectsReply = false, flags, args = null, payload = null }) {
    const aux = args ? coder.buildAuxiliaryData(args) : Buffer.alloc(0);
    const body = payload ?? Buffer.alloc(0);
    const payloadHeader = DTXMessage.buildPayloadHeader({
        flags, auxiliaryLength: aux.length, totalLength: BigInt(aux.length + body.length),
    });
    const header = DTXMessage.buildMessageHeader({
        magic: DTX_CONSTANTS.MESSAGE_HEADER_MAGIC, cb: DTX_CONSTANTS.MESSAGE_HEADER_SIZE, fragmentId: 0,
        fragmentCount: 1, length: DTX_CONSTANTS.PAYLOAD_HEADER_SIZE + aux.length + body.length, identifier,
        conversationIndex: conversation, channelCode: channel, expectsReply: expectsReply ? 1 : 0,
    });
    return Buffer.concat([header, payloadHeader, aux, body]);
}

const fixtures = {
    // The runner's calls as testmanagerd passes them on: its bundle ready, then the call for its
    // configuration with its capabilities.
    bundleReady: message({
        identifier: 6, channel: -1, flags: DTX_CONSTANTS.INSTRUMENTS_MESSAGE_TYPE,
        args: new MessageAux().appendObj(36).appendObj(1),
        payload: coder.archiveSelector('_XCT_testBundleReadyWithProtocolVersion:minimumVersion:'),
    }),
    runnerReady: message({
        identifier: 7, channel: -1, expectsReply: true,
        flags: DTX_CONSTANTS.INSTRUMENTS_MESSAGE_TYPE | DTX_CONSTANTS.EXPECTS_REPLY_MASK,
        args: new MessageAux().appendObj({ __type: 'XCTCapabilities', capabilities: { 'XCTIssue capability': 1 } }),
        payload: coder.archiveSelector('_XCT_testRunnerReadyWithCapabilities:'),
    }),
    // Process control's answer to a launch: the pid.
    launchReply: message({
        identifier: 3, conversation: 1, channel: 1, flags: DTX_CONSTANTS.REPLY_TYPE, payload: coder.archiveValue(4242),
    }),
    // A channel request with an integer and an archived string among its arguments.
    channelRequest: message({
        identifier: 1, channel: 0, expectsReply: true,
        flags: DTX_CONSTANTS.INSTRUMENTS_MESSAGE_TYPE | DTX_CONSTANTS.EXPECTS_REPLY_MASK,
        args: new MessageAux().appendInt(1).appendObj('com.apple.instruments.server.services.processcontrol'),
        payload: coder.archiveSelector('_requestChannelWithCode:identifier:'),
    }),
};

// A keyed archive's object as the library reads it; other property lists as they are. Its reader
// cannot tell a UID from an integer and guesses, so the archive's object table is given too.
function unarchived(bytes) {
    if (!bytes || bytes.length === 0) return null;
    const parsed = Buffer.isBuffer(bytes) ? parseBinaryPlist(bytes) : bytes;
    try {
        return plain(decodeNSKeyedArchiver(parsed));
    } catch (error) {
        return { notAnArchive: String(error) };
    }
}

function objectTable(bytes) {
    if (!bytes || bytes.length === 0) return null;
    return plain(parseBinaryPlist(bytes).$objects ?? null);
}


function read(bytes) {
    const header = DTXMessage.parseMessageHeader(bytes.subarray(0, DTX_CONSTANTS.MESSAGE_HEADER_SIZE));
    const body = bytes.subarray(DTX_CONSTANTS.MESSAGE_HEADER_SIZE);
    if (header.magic !== DTX_CONSTANTS.MESSAGE_HEADER_MAGIC || body.length !== header.length)
        throw new Error('a broken header');
    const payloadHeader = DTXMessage.parsePayloadHeader(body);
    const rest = body.subarray(DTX_CONSTANTS.PAYLOAD_HEADER_SIZE);
    if (Number(payloadHeader.totalLength) !== rest.length) throw new Error('lengths that do not add up');
    const aux = coder.parseAuxiliaryData(rest.subarray(0, payloadHeader.auxiliaryLength));
    return {
        identifier: header.identifier, conversation: header.conversationIndex, channel: header.channelCode,
        expectsReply: header.expectsReply, flags: payloadHeader.flags,
        arguments: aux.map((value) => (typeof value === 'number' ? value : unarchived(value))),
        payload: unarchived(rest.subarray(payloadHeader.auxiliaryLength)),
        payloadObjects: objectTable(rest.subarray(payloadHeader.auxiliaryLength)),
    };
}

const [mode, file] = process.argv.slice(2);
if (mode === 'encode') {
    for (const [name, bytes] of Object.entries(fixtures)) process.stdout.write(`${name}\t${bytes.toString('hex')}\n`);
} else if (mode === 'decode') {
    for (const line of readFileSync(file, 'utf8').split('\n')) {
        if (!line) continue;
        const [name, hex] = line.split('\t');
        process.stdout.write(`${name}\t${JSON.stringify(read(Buffer.from(hex, 'hex')))}\n`);
    }
} else {
    process.stderr.write('usage: dtx_fixtures.mjs encode | decode FILE\n');
    process.exit(2);
}
