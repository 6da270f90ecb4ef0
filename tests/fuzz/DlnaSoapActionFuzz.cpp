// Any control request a LAN peer can post, through the renderer's whole action dispatcher: the
// request target, the SOAPACTION header (present or not) and the body. The renderer keeps its
// state across inputs, as it does across requests. No crash, no read outside the input; every
// answer is a response envelope or a fault, and the media state keeps its promises.
#include "DlnaRenderer.h"
#include "HttpRequestReader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace wireless_host::dlna;

// One renderer for the whole run: its state after one request is where the next one starts.
DlnaRenderer& renderer()
{
    static const auto instance = DlnaRenderer::create();
    return *instance;
}

bool isValidState(const MediaState& state)
{
    return (state.transportState == "STOPPED" || state.transportState == "PLAYING" ||
            state.transportState == "PAUSED_PLAYBACK") &&
           state.volume >= 0.0f && state.volume <= 1.0f && state.position >= 0;
}

} // namespace

// Input: the target's line, a line with the SOAPACTION value (a first byte '-' means no such
// header), then the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line = [&input] {
        const std::size_t end = input.find('\n');
        const std::string_view text = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        return std::string(text);
    };
    HttpRequest request;
    request.method = "POST";
    request.target = "/dlna/control/" + line();
    if (std::string action = line(); !action.starts_with('-'))
        request.headers.emplace("soapaction", std::move(action));
    request.body = std::string(input);

    const SoapResult result = renderer().handleSoapAction(request);
    const bool fault = result.body.find("<s:Fault>") != std::string::npos;
    if (!result.body.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope ") ||
        !result.body.ends_with("</s:Body></s:Envelope>") ||
        (!fault && result.body.find("Response xmlns:u=\"" + result.serviceType + "\">") == std::string::npos))
        std::abort();
    if (!isValidState(renderer().mediaState()))
        std::abort();
    return 0;
}
