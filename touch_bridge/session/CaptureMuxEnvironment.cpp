#include "session/CaptureMuxEnvironment.h"

#include "session/CaptureMuxLayer.h"

#include <algorithm>
#include <stdexcept>

namespace bridge {
namespace {

std::string normalised(std::string_view udid)
{
    std::string text;
    for (const char c : udid) {
        if (c == '-')
            continue;
        text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return text;
}

bool isHexadecimal(std::string_view text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return !text.empty();
}

} // namespace

std::string capture_mux_environment_key(std::string_view udid)
{
    const std::string identity = normalised(udid);
    if (!isHexadecimal(identity))
        throw std::invalid_argument("invalid Apple device identity");
    return std::string(kCaptureMuxVariablePrefix) + identity;
}

std::optional<std::string> capture_mux_address(const std::optional<std::string>& value)
{
    constexpr std::string_view prefix = "127.0.0.1:";
    if (!value || !value->starts_with(prefix))
        return std::nullopt;
    const std::string_view digits = std::string_view(*value).substr(prefix.size());
    if (digits.empty())
        return std::nullopt;
    unsigned port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        port = std::min(port * 10 + static_cast<unsigned>(c - '0'), 65536U);
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    return value;
}

bool offer_startup_checkpoint(CaptureMuxTransport& transport, std::string_view text)
{
    const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
    if (state.is_discarded())
        return false;
    try {
        return transport.import_checkpoint(state);
    } catch (const std::exception&) {
        return false;
    }
}

bool udid_matches(std::string_view left, std::string_view right)
{
    return normalised(left) == normalised(right);
}

} // namespace bridge
