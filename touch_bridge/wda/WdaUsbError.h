#pragma once
// The WebDriverAgent backend's failures: each has a stable code and a message for the user. The
// touch session reports them as its own prerequisite failures with the same code and message.
#include "BridgeErrors.h"

#include <exception>
#include <string>

namespace bridge::wda {

enum class WdaFault {
    IdentityMismatch,
    ConfigInvalid,
    CommandFailed,
    ConfiguredRunnerMissing,
    RunnerMissing,
    RunnerAmbiguous,
    DeveloperModeRequired,
    DeveloperImageRequired,
    LaunchFailed,
    SessionFailed,
    RunnerStopped,
    ConnectionFailed,
    MultitouchUnsupported,
    BadText,
    BadButton,
    BadKind,
    BadCoordinate,
    GestureTooLong,
    ScreenSizeInvalid,
};

class WdaUsbError : public BridgeFailure {
public:
    WdaUsbError(std::string code, const std::string& message, std::exception_ptr cause = nullptr);
    const std::string& code() const { return code_; }

private:
    std::string code_;
};

// The failure with its code and message.
WdaUsbError wdaError(WdaFault fault, std::exception_ptr cause = nullptr);

} // namespace bridge::wda
