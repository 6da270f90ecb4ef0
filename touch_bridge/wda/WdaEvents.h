#pragma once
// The events the WebDriverAgent backend writes, each in its key order.
#include <nlohmann/json.hpp>

#include <string>

namespace bridge::wda {

nlohmann::ordered_json startingStatus();
nlohmann::ordered_json readyEvent(const std::string& udid);
nlohmann::ordered_json staleInputWarning();
nlohmann::ordered_json clipboardResult(const std::string& requestId, bool success);

} // namespace bridge::wda
