#include "gate/HidFailureRules.h"

#include "BridgeErrors.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace bridge {
namespace {

// The kind's name is part of what is read, as in "InvalidServiceError: ... display ...".
std::string lowerText(const std::exception_ptr& failure)
{
    std::string text = failureTypeName(failure) + ": " + failureText(failure);
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool isDeviceFailure(const std::exception_ptr& failure, std::initializer_list<DeviceFailureKind> kinds)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceFailure& error) {
        return std::find(kinds.begin(), kinds.end(), error.kind()) != kinds.end();
    } catch (...) {
        return false;
    }
}

bool isTouchSurfaceUnavailable(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BridgePrerequisiteError& error) {
        return error.code() == "touch_surface_unavailable";
    } catch (...) {
        return false;
    }
}

// Stream closed, connection terminated or failed.
bool isConnectionLoss(const std::exception_ptr& failure)
{
    return isDeviceFailure(failure, {DeviceFailureKind::ConnectionTerminated, DeviceFailureKind::ConnectionFailed});
}

} // namespace

bool _is_hid_service_unavailable(const std::exception_ptr& failure)
{
    const std::string text = lowerText(failure);
    return contains(text, "no such service") || contains(text, "no_such_service");
}

bool _is_hid_candidate_failure(const std::exception_ptr& failure)
{
    return _is_hid_service_unavailable(failure) || isTimeoutError(failure) ||
           isDeviceFailure(failure, {DeviceFailureKind::InvalidService}) || isConnectionLoss(failure) ||
           isTouchSurfaceUnavailable(failure);
}

bool _is_remote_control_unsupported_ios(const std::exception_ptr& failure)
{
    return contains(lowerText(failure), "9021");
}

bool _can_fallback_to_direct_hid(const std::exception_ptr& failure)
{
    const std::string text = lowerText(failure);
    return contains(text, "9021") || contains(text, "com.apple.coredevice.displayservice") ||
           contains(text, "timed out starting the media stream that gates hid auth") ||
           (contains(text, "invalidserviceerror") && contains(text, "display"));
}

bool _is_optional_session_failure(const std::exception_ptr& failure)
{
    if (isConnectionLoss(failure) || isTouchSurfaceUnavailable(failure))
        return true;
    const std::string text = lowerText(failure);
    if (contains(text, "9021"))
        return false;
    return contains(text, "startmediastream") || contains(text, "com.apple.coredevice.displayservice") ||
           contains(text, "com.apple.coredevice.hid.universalhidservice") ||
           (contains(text, "invalidserviceerror") &&
            (contains(text, "display") || contains(text, "hid") || contains(text, "universal")));
}

bool isMediaAuthenticationFailure(const std::exception_ptr& failure)
{
    return isDeviceFailure(failure, {DeviceFailureKind::MediaStreamLost});
}

} // namespace bridge
