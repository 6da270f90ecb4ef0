// Any bytes from a LAN peer through the renderer's control readers: the action finder, the
// callback and timeout readers of subscriptions, and the search reader of discovery. No crash,
// no read outside the input, and what they give back keeps its promises.
#include "GenaText.h"
#include "SoapActions.h"
#include "SsdpMessages.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace wireless_host::dlna;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string header(input.substr(0, input.find('\n')));
    if (soapActionName(&header, input).size() > input.size())
        std::abort();
    soapActionName(nullptr, input);
    if (const auto callback = parseCallbackUrl(input)) {
        if (callback->host.empty() || callback->port == 0 || callback->path.empty() || callback->path.front() != '/' ||
            callback->host.find_first_of("\r\n\t ") != std::string::npos ||
            callback->path.find_first_of("\r\n\t ") != std::string::npos)
            std::abort();
    }
    const std::uint32_t timeout = parseGenaTimeout({{"timeout", std::string(input)}});
    if (timeout < 60 || timeout > 86400)
        std::abort();
    if (const auto search = parseSsdpSearch(input); search && search->st.size() > input.size())
        std::abort();
    return 0;
}
