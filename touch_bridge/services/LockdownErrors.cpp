#include "services/LockdownErrors.h"

#include "BridgeErrors.h"

#include <array>
#include <optional>
#include <utility>

namespace bridge::services {
namespace {

std::optional<DeviceFailureKind> kindOf(std::string_view error)
{
    static constexpr std::array<std::pair<std::string_view, DeviceFailureKind>, 6> kinds{{
        {"PasswordProtected", DeviceFailureKind::PasscodeProtected},
        {"PairingDialogResponsePending", DeviceFailureKind::PairingDialogPending},
        {"UserDeniedPairing", DeviceFailureKind::PairingDenied},
        {"InvalidHostID", DeviceFailureKind::NotPaired},
        {"GetProhibited", DeviceFailureKind::QueryProhibited},
        {"InvalidService", DeviceFailureKind::InvalidService},
    }};
    for (const auto& [name, kind] : kinds) {
        if (name == error)
            return kind;
    }
    return std::nullopt;
}

} // namespace

std::exception_ptr lockdownFailure(std::string_view request, std::string_view error)
{
    const std::string message = "lockdown " + std::string(request) + " failed: " + std::string(error);
    if (const auto kind = kindOf(error))
        return std::make_exception_ptr(DeviceFailure(*kind, message));
    return std::make_exception_ptr(BridgeFailure("LockdownError", message));
}

} // namespace bridge::services
