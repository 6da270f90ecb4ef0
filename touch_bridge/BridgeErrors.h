#pragma once
// The bridge's failures. Every kind has a stable type name: the GUI's log reads it in
// "error_type" and "cause_type", and a failure without a code of its own is reported with that
// name in lower case. The bridge's own two kinds carry a code and a message and keep the
// failure that caused them.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bridge {

class BridgeFailure : public std::runtime_error {
public:
    BridgeFailure(std::string typeName, const std::string& message, std::exception_ptr cause = nullptr);
    const std::string& typeName() const { return typeName_; }
    std::exception_ptr cause() const { return cause_; }

private:
    std::string typeName_;
    std::exception_ptr cause_;
};

// An expected condition that ends the session with an "error" event carrying `code`.
class BridgePrerequisiteError : public BridgeFailure {
public:
    BridgePrerequisiteError(std::string code, const std::string& message, std::exception_ptr cause = nullptr);
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

// A completed step after which the user must act on the phone ("user_action_required").
class BridgeUserActionRequired : public BridgeFailure {
public:
    BridgeUserActionRequired(std::string code, const std::string& message, std::exception_ptr cause = nullptr);
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

// The failures of the phone's services that the error codes tell apart.
enum class DeviceFailureKind {
    UsbmuxUnavailable,    // the usbmux service cannot be reached
    NotPaired,            // the phone is not paired with this computer
    PasscodeProtected,    // the phone asks for its passcode
    DeviceNotFound,
    InvalidService,       // the phone rejects a service name
    QueryProhibited,      // a query refused as prohibited
    DeveloperModeDisabled,
    ConnectionTerminated,
    MuxProtocol,          // the usbmux protocol broke down
    ConnectionFailed,     // reset, refused, aborted, broken pipe
    MediaStreamLost,      // the media-authentication stream went away
    BadDevice,            // usbmux refused the device id it was given
    PairingDialogPending, // the phone still shows its trust dialog
    PairingDenied,        // the user refused trust
};

class DeviceFailure : public BridgeFailure {
public:
    DeviceFailure(DeviceFailureKind kind, const std::string& message, std::exception_ptr cause = nullptr);
    DeviceFailureKind kind() const { return kind_; }

private:
    DeviceFailureKind kind_;
};

std::string_view deviceFailureTypeName(DeviceFailureKind kind);
// Whether the failure is a DeviceFailure of that kind.
bool isDeviceFailureOf(const std::exception_ptr& failure, DeviceFailureKind kind);

// A limit passed ("TimeoutError").
class TimeoutError : public BridgeFailure {
public:
    explicit TimeoutError(const std::string& message = {});
};

// The multicast-DNS listeners could not be opened ("MdnsDiscoveryError").
class MdnsDiscoveryError : public BridgeFailure {
public:
    explicit MdnsDiscoveryError(const std::string& message);
};

// The stable name of a failure's kind; std::system_error is named by its errno.
std::string failureTypeName(const std::exception_ptr& failure);
std::string failureText(const std::exception_ptr& failure);
// The failure that caused this one: a BridgeFailure's cause or a std::nested_exception's.
std::exception_ptr failureCause(const std::exception_ptr& failure);

// Whether the failure is a TimeoutError (a limit passed).
bool isTimeoutError(const std::exception_ptr& failure);

// A system error of a broken connection (reset, refused, aborted, broken pipe).
bool isSystemConnectionError(const std::exception_ptr& failure);

// The code of a BridgePrerequisiteError; empty for every other failure.
std::string prerequisiteCode(const std::exception_ptr& failure);

// The "code" of the "error" event for a failure.
std::string bridge_error_code(const std::exception_ptr& failure);

} // namespace bridge
