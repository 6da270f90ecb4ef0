#include "BridgeEvents.h"

#include "BridgeErrors.h"
#include "protocol/BridgeText.h"

namespace bridge {

nlohmann::ordered_json errorEvent(const std::exception_ptr& failure, std::string_view udid)
{
    const std::exception_ptr cause = failureCause(failure);
    nlohmann::ordered_json event;
    event["event"] = "error";
    event["code"] = bridge_error_code(failure);
    event["message"] = cutCodePoints(failureText(failure), EventMessageCodePoints);
    event["error_type"] = failureTypeName(failure);
    event["cause_detail"] = cutCodePoints(maskUdid(failureText(cause), udid), CauseDetailCodePoints);
    event["cause_type"] = failureTypeName(cause);
    return event;
}

nlohmann::ordered_json briefErrorEvent(const std::exception_ptr& failure)
{
    nlohmann::ordered_json event;
    event["event"] = "error";
    event["code"] = bridge_error_code(failure);
    event["message"] = cutCodePoints(failureText(failure), EventMessageCodePoints);
    return event;
}

nlohmann::ordered_json userActionRequiredEvent(const std::exception_ptr& failure)
{
    nlohmann::ordered_json event;
    event["event"] = "user_action_required";
    event["code"] = bridge_error_code(failure);
    event["message"] = cutCodePoints(failureText(failure), EventMessageCodePoints);
    event["error_type"] = failureTypeName(failure);
    event["cause_type"] = failureTypeName(failureCause(failure));
    return event;
}

nlohmann::ordered_json bareStatusEvent(std::string_view code)
{
    nlohmann::ordered_json event;
    event["event"] = "status";
    event["code"] = code;
    return event;
}

nlohmann::ordered_json captureMuxCheckpointEvent(const nlohmann::ordered_json& state)
{
    nlohmann::ordered_json event;
    event["event"] = "capture_mux_checkpoint";
    event["state"] = state;
    return event;
}

} // namespace bridge
