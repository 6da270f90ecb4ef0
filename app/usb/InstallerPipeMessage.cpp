#include "usb/InstallerPipeMessage.h"

#include <nlohmann/json.hpp>

namespace usb {

std::string encodeInstallerMessage(const InstallerPipeMessage& message)
{
    nlohmann::json object = {{"Stage", message.stage}, {"Detail", message.detail}};
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

std::optional<InstallerPipeMessage> parseInstallerLine(std::string_view line)
{
    // No exceptions: a malformed line is only dropped.
    const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return std::nullopt;
    const auto stage = document.find("Stage");
    if (stage == document.end() || !stage->is_string() || stage->get_ref<const std::string&>().empty())
        return std::nullopt;
    InstallerPipeMessage message{stage->get<std::string>(), {}};
    if (const auto detail = document.find("Detail"); detail != document.end() && detail->is_string())
        message.detail = detail->get<std::string>();
    return message;
}

void InstallerLineReader::append(std::string_view bytes)
{
    if (scanned_ > 0 && scanned_ == buffer_.size()) {
        buffer_.clear();
        scanned_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<InstallerPipeMessage> InstallerLineReader::next()
{
    for (;;) {
        const std::size_t end = buffer_.find('\n', scanned_);
        if (end == std::string::npos) {
            // Keep only what is not yet a line, so a long stream of lines does not pile up.
            buffer_.erase(0, scanned_);
            scanned_ = 0;
            return std::nullopt;
        }
        const std::string_view line(buffer_.data() + scanned_, end - scanned_);
        scanned_ = end + 1;
        if (auto message = parseInstallerLine(line))
            return message;
    }
}

} // namespace usb
