#include "BridgeErrors.h"

#include "async/Cancellation.h"

#include <asio/error.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <new>
#include <system_error>

namespace bridge {
namespace {

std::string lowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// errno values, whichever library reported them (asio keeps a system category of its own).
bool carriesErrno(const std::error_code& code)
{
    const std::error_category& category = code.category();
    return category == std::generic_category() || category == std::system_category()
        || category == asio::error::get_system_category();
}

bool isConnectionErrno(int value)
{
    return value == ECONNRESET || value == ECONNREFUSED || value == ECONNABORTED || value == EPIPE;
}

std::string_view systemErrorTypeName(const std::system_error& error)
{
    if (!carriesErrno(error.code()))
        return "OSError";
    switch (error.code().value()) {
    case ECONNRESET: return "ConnectionResetError";
    case ECONNREFUSED: return "ConnectionRefusedError";
    case ECONNABORTED: return "ConnectionAbortedError";
    case EPIPE: return "BrokenPipeError";
    case ETIMEDOUT: return "TimeoutError";
    default: return "OSError";
    }
}

} // namespace

BridgeFailure::BridgeFailure(std::string typeName, const std::string& message, std::exception_ptr cause)
    : std::runtime_error(message), typeName_(std::move(typeName)), cause_(std::move(cause))
{
}

BridgePrerequisiteError::BridgePrerequisiteError(std::string code, const std::string& message, std::exception_ptr cause)
    : BridgeFailure("BridgePrerequisiteError", message, std::move(cause)), code_(std::move(code))
{
}

BridgeUserActionRequired::BridgeUserActionRequired(std::string code, const std::string& message,
                                                   std::exception_ptr cause)
    : BridgeFailure("BridgeUserActionRequired", message, std::move(cause)), code_(std::move(code))
{
}

DeviceFailure::DeviceFailure(DeviceFailureKind kind, const std::string& message, std::exception_ptr cause)
    : BridgeFailure(std::string(deviceFailureTypeName(kind)), message, std::move(cause)), kind_(kind)
{
}

std::string_view deviceFailureTypeName(DeviceFailureKind kind)
{
    switch (kind) {
    case DeviceFailureKind::UsbmuxUnavailable: return "UsbmuxUnavailableError";
    case DeviceFailureKind::NotPaired: return "NotPairedError";
    case DeviceFailureKind::PasscodeProtected: return "PasscodeProtectedError";
    case DeviceFailureKind::DeviceNotFound: return "DeviceNotFoundError";
    case DeviceFailureKind::InvalidService: return "InvalidServiceError";
    case DeviceFailureKind::QueryProhibited: return "QueryProhibitedError";
    case DeviceFailureKind::DeveloperModeDisabled: return "DeveloperModeDisabledError";
    case DeviceFailureKind::ConnectionTerminated: return "ConnectionTerminatedError";
    case DeviceFailureKind::MuxProtocol: return "MuxProtocolError";
    case DeviceFailureKind::ConnectionFailed: return "ConnectionFailedError";
    case DeviceFailureKind::MediaStreamLost: return "MediaStreamLostError";
    case DeviceFailureKind::BadDevice: return "BadDeviceError";
    case DeviceFailureKind::PairingDialogPending: return "PairingDialogResponsePendingError";
    case DeviceFailureKind::PairingDenied: return "UserDeniedPairingError";
    }
    return "DeviceFailure";
}

TimeoutError::TimeoutError(const std::string& message) : BridgeFailure("TimeoutError", message) {}

MdnsDiscoveryError::MdnsDiscoveryError(const std::string& message) : BridgeFailure("MdnsDiscoveryError", message) {}

std::string failureTypeName(const std::exception_ptr& failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const BridgeFailure& error) {
        return error.typeName();
    } catch (const std::system_error& error) {
        if (isCancellation(failure))
            return "CancelledError";
        return std::string(systemErrorTypeName(error));
    } catch (const std::bad_alloc&) {
        return "MemoryError";
    } catch (const nlohmann::json::exception&) {
        return "JsonError";
    } catch (const std::exception&) {
        return "RuntimeError";
    } catch (...) {
        return "UnknownError";
    }
}

std::string failureText(const std::exception_ptr& failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return {};
    }
}

std::exception_ptr failureCause(const std::exception_ptr& failure)
{
    if (!failure)
        return nullptr;
    try {
        std::rethrow_exception(failure);
    } catch (const BridgeFailure& error) {
        return error.cause();
    } catch (const std::nested_exception& nested) {
        return nested.nested_ptr();
    } catch (...) {
        return nullptr;
    }
}

bool isDeviceFailureOf(const std::exception_ptr& failure, DeviceFailureKind kind)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceFailure& error) {
        return error.kind() == kind;
    } catch (...) {
        return false;
    }
}

bool isTimeoutError(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isSystemConnectionError(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& error) {
        return carriesErrno(error.code()) && isConnectionErrno(error.code().value());
    } catch (...) {
        return false;
    }
}

std::string prerequisiteCode(const std::exception_ptr& failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const BridgePrerequisiteError& error) {
        return error.code();
    } catch (...) {
        return {};
    }
}

std::string bridge_error_code(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BridgePrerequisiteError& error) {
        return error.code();
    } catch (const BridgeUserActionRequired& error) {
        return error.code();
    } catch (const DeviceFailure& error) {
        switch (error.kind()) {
        case DeviceFailureKind::UsbmuxUnavailable: return "apple_usbmux_unavailable";
        case DeviceFailureKind::NotPaired: return "apple_device_not_trusted";
        case DeviceFailureKind::PasscodeProtected: return "apple_device_locked";
        case DeviceFailureKind::DeviceNotFound: return "apple_device_not_found";
        case DeviceFailureKind::InvalidService: return "remote_control_service_unavailable";
        case DeviceFailureKind::QueryProhibited: return "apple_device_not_trusted";
        case DeviceFailureKind::DeveloperModeDisabled: return "developer_mode_required";
        case DeviceFailureKind::ConnectionTerminated:
        case DeviceFailureKind::MuxProtocol:
        case DeviceFailureKind::ConnectionFailed:
        case DeviceFailureKind::MediaStreamLost: return "apple_connection_lost";
        case DeviceFailureKind::BadDevice:
        case DeviceFailureKind::PairingDialogPending:
        case DeviceFailureKind::PairingDenied: break;
        }
    } catch (...) {
    }
    if (isSystemConnectionError(failure))
        return "apple_connection_lost";
    return lowerCase(failureTypeName(failure));
}

} // namespace bridge
