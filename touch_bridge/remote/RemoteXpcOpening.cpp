#include "remote/RemoteXpcOpening.h"

#include "remote/Http2Frame.h"
#include "remote/XpcMessage.h"

namespace bridge::remote {
namespace {

// The second message of the root channel carries this bit beside AlwaysSet; services expect it
// before they answer on the channel.
constexpr std::uint32_t kRootChannelOpened = 0x00000200;

void appendMessage(std::vector<std::uint8_t>& out, std::uint32_t stream, const XpcMessage& message)
{
    appendHttp2Frame(out, http2Data(stream, encodeXpcMessage(message), false));
}

} // namespace

std::vector<std::uint8_t> remoteXpcClientOpening()
{
    std::vector<std::uint8_t> out(kHttp2Preface, kHttp2Preface + kHttp2PrefaceSize);
    appendHttp2Frame(out, http2SettingsFrame({{http2_settings::MaxConcurrentStreams, kRemoteXpcMaxConcurrentStreams},
                                              {http2_settings::InitialWindowSize, kRemoteXpcInitialWindow}}));
    appendHttp2Frame(out, http2WindowUpdate(0, kRemoteXpcConnectionWindowIncrement));
    appendHttp2Frame(out, http2Headers(kRootChannel, {}, http2_flags::EndHeaders));
    appendMessage(out, kRootChannel, {xpc_flags::AlwaysSet, 0, XpcDictionary{}});
    appendMessage(out, kRootChannel, {xpc_flags::AlwaysSet | kRootChannelOpened, 0, std::nullopt});
    appendHttp2Frame(out, http2Headers(kReplyChannel, {}, http2_flags::EndHeaders));
    appendMessage(out, kReplyChannel, {xpc_flags::AlwaysSet | xpc_flags::InitHandshake, 0, std::nullopt});
    return out;
}

} // namespace bridge::remote
