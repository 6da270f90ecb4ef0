#include "gate/MediaStreamAnswer.h"

#include <fmt/format.h>

namespace bridge {

std::optional<std::string> mediaStreamClientSessionId(const remote::XpcObject& answer)
{
    const remote::XpcObject* node = &answer;
    for (const char* key : {"connection", "options", "avcMediaStreamOptionClientSessionID", "uuid"}) {
        node = node->find(key);
        if (node == nullptr)
            return std::nullopt;
    }
    if (const auto* text = node->get<std::string>())
        return text->empty() ? std::nullopt : std::optional<std::string>(*text);
    const auto* uuid = node->get<remote::XpcUuid>();
    if (uuid == nullptr)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < uuid->bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += fmt::format("{:02X}", uuid->bytes[i]);
    }
    return out;
}

} // namespace bridge
