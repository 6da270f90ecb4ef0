#include "sim/control_peer/CapturedBridgeOutput.h"

#include <cerrno>
#include <system_error>

namespace tavrin::sim {

void CapturedBridgeOutput::write(std::string_view line)
{
    std::lock_guard lock(mutex_);
    if (closed_)
        throw std::system_error(EPIPE, std::generic_category(), "write to a closed reader");
    lines_.emplace_back(line);
}

void CapturedBridgeOutput::closeReader()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
}

std::vector<std::string> CapturedBridgeOutput::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<nlohmann::json> CapturedBridgeOutput::events() const
{
    std::vector<nlohmann::json> parsed;
    for (const std::string& line : lines())
        parsed.push_back(nlohmann::json::parse(line, nullptr, false));
    return parsed;
}

std::vector<std::string> CapturedBridgeOutput::eventNames() const
{
    std::vector<std::string> names;
    for (const nlohmann::json& event : events()) {
        std::string name = event.is_object() ? event.value("event", "?") : "?";
        if (name == "status")
            name += ":" + event.value("code", "");
        names.push_back(name);
    }
    return names;
}

} // namespace tavrin::sim
