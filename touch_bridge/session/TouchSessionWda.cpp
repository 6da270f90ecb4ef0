// The USB session's WebDriverAgent road: the backend takes the channel and the lockdown and runs
// to its end; its failures become the session's own with the same code and message.
#include "session/TouchSession.h"

#include "BridgeErrors.h"
#include "protocol/BridgeInputFrames.h"
#include "wda/WdaUsbBackend.h"
#include "wda/WdaUsbError.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

asio::awaitable<void> TouchSession::_run_wda_backend(BridgeLockdownClient& lockdown)
{
    if (!wda_)
        throw BridgeFailure("ModeUnavailableError", "The WebDriverAgent backend is not part of this build");
    std::exception_ptr failure;
    try {
        wda::WdaUsbBackend backend(ipc, lockdown, udid.value_or(""), decodeTouchBatch, decodeButtonEvent, wda_);
        co_await backend.run();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    try {
        std::rethrow_exception(failure);
    } catch (const wda::WdaUsbError& error) {
        throw BridgePrerequisiteError(error.code(), error.what(), failure);
    }
}

} // namespace bridge
