#pragma once
// The events by which the session driver reports how a session ended.
#include <nlohmann/json.hpp>

#include <exception>
#include <string_view>

namespace bridge {

inline constexpr std::size_t EventMessageCodePoints = 300;
inline constexpr std::size_t CauseDetailCodePoints = 400;

// "error": code, message, error_type, cause_detail (UDID masked), cause_type.
nlohmann::ordered_json errorEvent(const std::exception_ptr& failure, std::string_view udid);
// "error" with the code and the message alone (the Wi-Fi sync mode's).
nlohmann::ordered_json briefErrorEvent(const std::exception_ptr& failure);
// "user_action_required": code, message, error_type, cause_type.
nlohmann::ordered_json userActionRequiredEvent(const std::exception_ptr& failure);
// "status" with a code and no message.
nlohmann::ordered_json bareStatusEvent(std::string_view code);
nlohmann::ordered_json captureMuxCheckpointEvent(const nlohmann::ordered_json& state);

} // namespace bridge
