// Hostile answers to the bridge's CoreDevice feature requests (an XPC payload): the reply is
// read for its output or its error, the stream answer for its client session id, a refusal's
// text and its structure for the media-authentication detail. Each gives a result or a clean
// failure, never a crash, and a refusal's text stays bounded.
#include "BridgeErrors.h"
#include "coredevice/CoreDeviceFeature.h"
#include "gate/MediaAuthErrorDetail.h"
#include "gate/MediaStreamAnswer.h"
#include "remote/XpcCodec.h"
#include "session/HidSessionServices.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    bridge::remote::XpcObject reply;
    try {
        reply = bridge::remote::decodeXpcPayload(std::span<const std::uint8_t>(data, size));
    } catch (const bridge::BridgeFailure&) {
        return 0; // the codec's clean failure
    }
    try {
        const bridge::remote::XpcObject answer =
            bridge::coreDeviceFeatureOutput("com.apple.coredevice.feature.startmediastream", reply);
        bridge::mediaStreamClientSessionId(answer);
    } catch (const bridge::CoreDeviceFeatureError& refused) {
        const std::string text = refused.what();
        if (text.size() > 65536 + 128) {
            std::fprintf(stderr, "a refusal's text of %zu characters\n", text.size());
            std::abort();
        }
        bridge::_media_auth_error_detail(text, &refused.reply());
    } catch (const bridge::BridgeFailure&) {
        // No dictionary: the reader's clean failure.
    }
    return 0;
}
