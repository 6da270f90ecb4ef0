#include "session/FaultInjection.h"

#include "platform/environment.h"

#include <algorithm>

namespace bridge {
namespace {

constexpr int kMaxDelaySeconds = 3600;
constexpr std::size_t kMaxModes = 5;

std::optional<int> delaySeconds(const std::string& text)
{
    if (text.empty() || text.size() > 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int value = std::stoi(text);
    if (value < 1 || value > kMaxDelaySeconds)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<FaultInjectionPlan> parseFaultInjection(const std::optional<std::string>& afterSeconds,
                                                      const std::optional<std::string>& modes)
{
    if (!afterSeconds)
        return std::nullopt;
    const std::optional<int> delay = delaySeconds(*afterSeconds);
    if (!delay)
        return std::nullopt;
    FaultInjectionPlan plan{*delay, {}};
    const std::string list = modes.value_or("transport");
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (entry != "hid" && entry != "transport" && entry != "mux")
            return std::nullopt;
        plan.modes.push_back(std::move(entry));
        if (plan.modes.size() > kMaxModes)
            return std::nullopt;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return plan;
}

std::optional<FaultInjectionPlan> faultInjectionFromEnvironment()
{
    return parseFaultInjection(platform::env::get(kDisconnectAfterVariable), platform::env::get(kDisconnectModesVariable));
}

} // namespace bridge
