// A failure's error code, by the tests in their order, and its stable type name.
#include "BridgeErrors.h"
#include "BridgeEvents.h"
#include "async/Cancellation.h"

#include <asio/error.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace {

template <typename Failure>
std::exception_ptr failure(Failure error)
{
    return std::make_exception_ptr(std::move(error));
}

TEST(BridgeErrorCode, FollowsTheTestsInOrder)
{
    using bridge::DeviceFailureKind;
    struct Case {
        std::exception_ptr failure;
        const char* code;
        const char* type;
    };
    const auto device = [](DeviceFailureKind kind) { return failure(bridge::DeviceFailure(kind, "x")); };
    const std::vector<Case> cases = {
        {failure(bridge::BridgePrerequisiteError("bad_frame", "Invalid input frame length.")), "bad_frame",
         "BridgePrerequisiteError"},
        {failure(bridge::BridgeUserActionRequired("developer_mode_revealed", "m")), "developer_mode_revealed",
         "BridgeUserActionRequired"},
        {device(DeviceFailureKind::UsbmuxUnavailable), "apple_usbmux_unavailable", "UsbmuxUnavailableError"},
        {device(DeviceFailureKind::NotPaired), "apple_device_not_trusted", "NotPairedError"},
        {device(DeviceFailureKind::PasscodeProtected), "apple_device_locked", "PasscodeProtectedError"},
        {device(DeviceFailureKind::DeviceNotFound), "apple_device_not_found", "DeviceNotFoundError"},
        {device(DeviceFailureKind::InvalidService), "remote_control_service_unavailable", "InvalidServiceError"},
        {device(DeviceFailureKind::QueryProhibited), "apple_device_not_trusted", "QueryProhibitedError"},
        {device(DeviceFailureKind::DeveloperModeDisabled), "developer_mode_required", "DeveloperModeDisabledError"},
        {device(DeviceFailureKind::ConnectionTerminated), "apple_connection_lost", "ConnectionTerminatedError"},
        {device(DeviceFailureKind::MuxProtocol), "apple_connection_lost", "MuxProtocolError"},
        {device(DeviceFailureKind::MediaStreamLost), "apple_connection_lost", "MediaStreamLostError"},
        {device(DeviceFailureKind::PairingDialogPending), "pairingdialogresponsependingerror",
         "PairingDialogResponsePendingError"},
        {device(DeviceFailureKind::PairingDenied), "userdeniedpairingerror", "UserDeniedPairingError"},
        {device(DeviceFailureKind::BadDevice), "baddeviceerror", "BadDeviceError"},
        {failure(std::system_error(ECONNRESET, std::generic_category())), "apple_connection_lost",
         "ConnectionResetError"},
        {failure(std::system_error(asio::error::connection_refused)), "apple_connection_lost",
         "ConnectionRefusedError"},
        {failure(std::system_error(EPIPE, std::generic_category())), "apple_connection_lost", "BrokenPipeError"},
        {failure(std::system_error(EIO, std::generic_category())), "oserror", "OSError"},
        {failure(bridge::TimeoutError()), "timeouterror", "TimeoutError"},
        {failure(bridge::MdnsDiscoveryError("no listener")), "mdnsdiscoveryerror", "MdnsDiscoveryError"},
        {failure(std::runtime_error("x")), "runtimeerror", "RuntimeError"},
        {failure(std::bad_alloc()), "memoryerror", "MemoryError"},
        {failure(42), "unknownerror", "UnknownError"},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(bridge::bridge_error_code(test.failure), test.code) << test.type;
        EXPECT_EQ(bridge::failureTypeName(test.failure), test.type);
    }
}

TEST(BridgeErrorCode, CancellationIsNotAFailureKind)
{
    const auto cancelled = failure(std::system_error(asio::error::operation_aborted));
    EXPECT_TRUE(bridge::isCancellation(cancelled));
    EXPECT_FALSE(bridge::isCancellation(failure(bridge::TimeoutError())));
    EXPECT_EQ(bridge::failureTypeName(cancelled), "CancelledError");
}

TEST(BridgeEvents, ErrorEventCutsMasksAndNamesTheCause)
{
    const std::string udid = "00008101-001A2B3C4D5E";
    const auto cause = failure(bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionFailed,
                                                     "lost 00008101-001a2b3c4d5e " + std::string(500, 'x')));
    const auto outer = failure(bridge::BridgePrerequisiteError("apple_connection_lost", std::string(350, 'm'), cause));
    const auto event = bridge::errorEvent(outer, udid);
    EXPECT_EQ(event.begin().key(), "event");
    EXPECT_EQ(event["event"], "error");
    EXPECT_EQ(event["code"], "apple_connection_lost");
    EXPECT_EQ(event["message"].get<std::string>().size(), 300u);
    EXPECT_EQ(event["error_type"], "BridgePrerequisiteError");
    EXPECT_EQ(event["cause_type"], "ConnectionFailedError");
    const std::string detail = event["cause_detail"];
    EXPECT_EQ(detail.rfind("lost <device> ", 0), 0u);
    EXPECT_EQ(detail.size(), 400u);

    const auto bare = bridge::errorEvent(failure(bridge::TimeoutError()), udid);
    EXPECT_EQ(bare["cause_detail"], "");
    EXPECT_EQ(bare["cause_type"], "");

    const auto action =
        bridge::userActionRequiredEvent(failure(bridge::BridgeUserActionRequired("developer_mode_revealed", "去设置")));
    EXPECT_EQ(action.dump(), R"({"event":"user_action_required","code":"developer_mode_revealed","message":"去设置",)"
                             R"("error_type":"BridgeUserActionRequired","cause_type":""})");
}

} // namespace
