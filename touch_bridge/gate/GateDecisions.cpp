#include "gate/GateDecisions.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "gate/HidFailureRules.h"

#include <algorithm>
#include <cctype>

namespace bridge {
namespace {

bool isTimeout(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutError&) {
        return true;
    } catch (...) {
        return false;
    }
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

GateFailure classifyGateFailure(const std::exception_ptr& failure, bool hidOpen)
{
    if (isCancellation(failure) || isMediaAuthenticationFailure(failure))
        return GateFailure::PassOn;
    if (isTimeout(failure))
        return GateFailure::StartTimedOut;
    if (_is_remote_control_unsupported_ios(failure) && !hidOpen)
        return GateFailure::UnsupportedIos;
    return GateFailure::Failed;
}

nlohmann::ordered_json directHidFallbackWarning(const std::exception_ptr& failure, const std::string& detail)
{
    nlohmann::ordered_json warning;
    warning["event"] = "warning";
    warning["code"] = "direct_hid_fallback";
    warning["error_type"] = failureTypeName(failure);
    warning["message"] = std::string("media_auth_unsupported=") +
                         (_is_remote_control_unsupported_ios(failure) ? "1" : "0") + " media_auth_detail=" + detail;
    return warning;
}

std::vector<std::string> _advertised_hid_services(const std::vector<std::string>& advertised)
{
    std::vector<std::string> hid;
    for (const std::string& name : advertised)
        if (lower(name).find("hid") != std::string::npos)
            hid.push_back(name);
    std::sort(hid.begin(), hid.end());
    return hid;
}

std::string hidServiceInventoryText(const std::vector<std::string>& hidServices, const std::optional<std::string>& product,
                                    const std::optional<std::string>& version)
{
    std::string list = "[";
    for (const std::string& name : hidServices) {
        if (list.size() > 1)
            list += ", ";
        list += "'" + name + "'";
    }
    list += "]";
    return "product=" + product.value_or("unknown") + "; ios=" + version.value_or("unknown") + "; services=" + list;
}

std::exception_ptr noUsableHidService(const std::vector<std::string>& hidServices, std::exception_ptr cause)
{
    std::string names;
    for (const std::string& name : hidServices)
        names += (names.empty() ? "" : ", ") + name;
    return std::make_exception_ptr(BridgePrerequisiteError(
        "touch_surface_unavailable",
        "RSD did not advertise a usable Universal HID service; advertised HID services: " +
            (names.empty() ? std::string("none") : names) + ".",
        cause));
}

nlohmann::ordered_json readyEvent(const ReadyFields& fields)
{
    nlohmann::ordered_json ready;
    ready["event"] = "ready";
    ready["protocol"] = 2;
    ready["capabilities"] = {"tavrin.usb_touch.v2", "tavrin.usb_keyboard.v1", "tavrin.clipboard.rpc.v1"};
    ready["udid"] = fields.udid ? nlohmann::ordered_json(*fields.udid) : nlohmann::ordered_json(nullptr);
    ready["rateHz"] = fields.rateHz;
    ready["gateOpen"] = true;
    ready["authMode"] = fields.authMode;
    ready["transport"] = fields.usb ? "usb" : "wireless";
    ready["generation"] = fields.generation;
    return ready;
}

} // namespace bridge
