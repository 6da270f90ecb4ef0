// appium-ios-device's XCTest client starting the WebDriverAgent runner on the phone usbmuxd
// (USBMUXD_SOCKET_ADDRESS) names, then asking the runner's /status on device port 8100 through
// usbmux. Prints "status<TAB><body>" and exits 0 once the runner answered; exits 1 with the
// cause otherwise. Every wait here is bounded.
import { Xctest, utilities } from 'appium-ios-device';

const [udid, bundleId] = process.argv.slice(2);

// The client closes the house_arrest connection as soon as the configuration's bytes are
// written, while its file stream still sends the file's closing on that connection: that write
// after the end, and the answer it then waits for in vain, are its own, say nothing of the
// phone, and would end the process.
function closingRace(error) {
    return error?.code === 'ERR_STREAM_WRITE_AFTER_END' || /Close file handle/.test(String(error?.message));
}
for (const event of ['uncaughtException', 'unhandledRejection']) {
    process.on(event, (error) => {
        if (closingRace(error)) {
            process.stdout.write(`closedEarly\t${error.message}\n`);
            return;
        }
        process.stderr.write(`${error?.stack || error}\n`);
        process.exit(1);
    });
}
const limitMs = 20000;

function within(ms, promise, what) {
    let timer;
    return Promise.race([
        promise.finally(() => clearTimeout(timer)),
        new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`no ${what} within ${ms} ms`)), ms); }),
    ]);
}

// One HTTP/1.1 GET through a usbmux connection to the device port; the whole answer's body.
async function statusOnce() {
    const socket = await utilities.connectPort(udid, 8100);
    return await new Promise((resolve, reject) => {
        let answer = '';
        socket.on('data', (chunk) => {
            answer += chunk.toString('utf8');
            const head = answer.indexOf('\r\n\r\n');
            const length = /content-length:\s*(\d+)/i.exec(answer);
            if (head >= 0 && length && answer.length >= head + 4 + Number(length[1])) {
                socket.destroy();
                resolve(answer.slice(head + 4, head + 4 + Number(length[1])));
            }
        });
        socket.on('error', reject);
        socket.on('close', () => reject(new Error(`the runner closed after: ${answer}`)));
        // The client hands the socket over paused (its own reader was unpiped).
        socket.resume();
        socket.write('GET /status HTTP/1.1\r\nHost: 127.0.0.1:8100\r\nConnection: close\r\n\r\n');
    });
}

async function main() {
    const xctest = new Xctest(udid, bundleId);
    await within(limitMs, xctest.start(), 'XCTest start');
    const deadline = Date.now() + limitMs;
    let last;
    for (;;) {
        try {
            const body = await within(5000, statusOnce(), 'answer on port 8100');
            process.stdout.write(`status\t${body}\n`);
            break;
        } catch (error) {
            last = error;
        }
        if (Date.now() > deadline) {
            throw new Error(`the runner did not answer on port 8100 within ${limitMs} ms: ${last}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    xctest.stop();
}

main().then(() => process.exit(0), (error) => {
    process.stderr.write(`${error.stack || error}\n`);
    process.exit(1);
});
