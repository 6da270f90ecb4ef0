// What the WebDriverAgent backend reads from outside: the first byte picks the reader (the
// runner's HTTP response fed in pieces of the second byte's size, a runner answer's JSON with the
// window size in it, the runner settings file, keyed archives, DTX messages as the XCTest start
// reads them (selector, reply value, NSError, launched pid), an installation proxy reply with the
// runner's path); the rest is its input. Nothing may crash, and the readers may only refuse.
#include "BridgeErrors.h"
#include "device/PropertyList.h"
#include "wda/DtxConnection.h"
#include "wda/DtxMessage.h"
#include "wda/HttpResponseReader.h"
#include "wda/InstallationProxyClient.h"
#include "wda/KeyedArchive.h"
#include "wda/LockdownXcTestRun.h"
#include "wda/RunnerSettings.h"
#include "wda/WdaGesture.h"
#include "wda/WdaRunnerClient.h"
#include "wda/WdaUsbError.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Each message as the XCTest start reads what the phone sends: a call's selector, or a reply's
// value, the error it may carry and the pid of a launch.
void readDtxMessage(const bridge::wda::DtxMessage& message)
{
    (void)bridge::wda::selectorOf(message);
    try {
        (void)bridge::wda::errorTextOf(bridge::wda::replyValue(message));
    } catch (const bridge::BridgeFailure&) {
    }
    try {
        (void)bridge::wda::launchedPid(message);
    } catch (const bridge::BridgeFailure&) {
    }
}

void readResponse(std::string_view bytes, std::size_t piece)
{
    bridge::wda::HttpResponseReader reader;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        if (reader.feed(bytes.substr(at, piece))) {
            (void)reader.take();
            return;
        }
    }
    (void)reader.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
    try {
        switch (data[0] % 6) {
        case 0: readResponse(input, 1 + data[1]); break;
        case 1: {
            const nlohmann::json answer = bridge::wda::parseRunnerAnswer(input);
            (void)bridge::wda::screenSizeFromAnswer(answer);
            break;
        }
        case 2: (void)bridge::wda::runnerSettingFromText(input, "00008101-000A1B2C3D4E5F60"); break;
        case 3: (void)bridge::wda::decodeKeyedArchive(plist::parseAny(input)); break;
        case 5: {
            bridge::wda::DtxReader reader;
            const std::size_t piece = 1 + data[1];
            for (std::size_t at = 0; at < input.size(); at += piece) {
                reader.feed(std::string_view(input).substr(at, piece));
                while (const auto message = reader.next())
                    readDtxMessage(*message);
            }
            break;
        }
        default: {
            bridge::wda::ApplicationList list;
            (void)bridge::wda::takeBrowseReply(plist::parseAny(input), list);
            for (const auto& [bundleId, record] : list) {
                try {
                    (void)bridge::wda::runnerApplicationOf(bundleId, record);
                } catch (const bridge::BridgeFailure&) {
                }
            }
            break;
        }
        }
    } catch (const bridge::BridgeFailure&) {
    } catch (const plist::ParseError&) {
    }
    return 0;
}
