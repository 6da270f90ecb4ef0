// The touch session's own capture mux on real libusb under umockdev: the simulated phone, in its
// screen-capture configuration and unseen by Apple's usbmux, is reached through its usbmux
// interface and the loopback usbmuxd server; our client pairs with it, opens a TLS session and
// starts a service, all through that mux.
#include "LockdownBed.h"

#include "BridgeErrors.h"
#include "qt/capture_mux/QuilletCaptureMuxLayer.h"
#include "session/LockdownConnect.h"
#include "session/TouchSession.h"
#include "sim/usbmux_phone/EmulatedMuxPhone.h"
#include "sim/usbmux_phone/LockdownPortService.h"

#include <gtest/gtest.h>

namespace {

using tavrin::test::LockdownBed;
using tavrin::test::unpairedPhone;

class CaptureMuxBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tavrin::sim::SimulatedUsbBus::emulationActive()) << "run under umockdev's preload library";
        udid = emulated.options.serial;
        phone = unpairedPhone(udid);
        tavrin::sim::addPhoneServices(emulated.mux, phone);
    }

    bridge::TouchSessionDependencies dependencies()
    {
        bridge::TouchSessionDependencies made;
        made.captureMux = quillet::makeCaptureMuxLayer();
        return made;
    }

    tavrin::sim::EmulatedMuxPhone emulated;
    std::string udid;
    tavrin::sim::SimulatedPhone phone;
    LockdownBed bed; // Apple's usbmux, which does not list the mirrored phone
};

TEST_F(CaptureMuxBus, OurClientPairsOpensTlsAndStartsAServiceThroughTheCaptureMux)
{
    const std::string apple = bed.usbmuxd.socketAddress();
    std::string echoed;
    bool tls = false;
    std::optional<std::string> address;
    const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        bridge::TouchSession session(channel, 120, udid, "usb", std::nullopt, dependencies());
        co_await session._start_capture_mux(1);
        address = platform::env::get("USBMUXD_SOCKET_ADDRESS");
        std::exception_ptr failure;
        try {
            auto client = co_await bridge::create_using_usbmux(udid, "USB", true, std::chrono::seconds(10));
            tls = client->connection().tlsActive();
            auto service = co_await client->start_lockdown_service("com.apple.mobile.diagnostics_relay", true);
            co_await service->send("through the mux");
            echoed = co_await service->receive(15);
            co_await bridge::_close_owned_lockdown_service(*service, std::chrono::seconds(2));
            co_await client->close();
        } catch (...) {
            failure = std::current_exception();
        }
        co_await session._close_capture_mux();
        if (failure)
            std::rethrow_exception(failure);
    }, std::chrono::seconds(60));
    tavrin::test::expectNoFailure(outcome);
    ASSERT_TRUE(address);
    EXPECT_TRUE(address->starts_with("127.0.0.1:")) << *address;
    EXPECT_TRUE(tls);
    EXPECT_EQ(echoed, "through the mux");
    EXPECT_EQ(platform::env::get("USBMUXD_SOCKET_ADDRESS"), apple) << "put back when the capture mux closed";
    EXPECT_EQ(bed.usbmuxd.counters().tunnelsOpened, 0U) << "nothing went through Apple's usbmux";
    std::lock_guard guard(phone.trustStore->lock);
    EXPECT_EQ(phone.trustStore->pairedHosts.size(), 1U);
}

TEST_F(CaptureMuxBus, ConnectReachesLockdownThroughItsOwnCaptureMux)
{
    class UpToLockdown final : public bridge::TouchSession {
    public:
        using TouchSession::TouchSession;
        std::optional<std::string> reached;

    protected:
        asio::awaitable<void> _connect_with_ddi_recovery(bridge::BridgeLockdownClient& lockdown) override
        {
            reached = lockdown.udid();
            co_return;
        }
    };
    std::optional<std::string> reached;
    std::optional<nlohmann::ordered_json> checkpoint;
    const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        UpToLockdown session(channel, 120, udid, "usb", std::nullopt, dependencies());
        std::exception_ptr failure;
        try {
            co_await session.connect();
        } catch (...) {
            failure = std::current_exception();
        }
        co_await session.cleanup();
        reached = session.reached;
        checkpoint = session.exitCheckpoint();
        if (failure)
            std::rethrow_exception(failure);
    }, std::chrono::seconds(60));
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(reached, udid);
    ASSERT_TRUE(checkpoint) << "the closed transport leaves its checkpoint";
    bool enumerated = false;
    for (const auto& event : bed.output.events()) {
        if (event.value("step", "") == "capture_mux_enumerated") {
            enumerated = true;
            EXPECT_EQ(event["backend"], "libusb1");
            EXPECT_EQ(event["activated_count"], 1);
            EXPECT_EQ(event["matching_count"], 1);
        }
    }
    EXPECT_TRUE(enumerated);
}

// Closing the mux while a lockdown connection through it is still open stops the server's loop
// and the USB reader under the client's feet, round after round (the phone renegotiating its
// mux each time, as after a replug).
TEST_F(CaptureMuxBus, StartAndCloseRaceTheServerAndReaderThreads)
{
    const std::string apple = bed.usbmuxd.socketAddress();
    int rounds = 0;
    const auto outcome = bed.run([&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
        bridge::TouchSession session(channel, 120, udid, "usb", std::nullopt, dependencies());
        for (int round = 0; round < 5; ++round) {
            emulated.mux.loseState();
            co_await session._start_capture_mux(1);
            auto client = co_await bridge::create_using_usbmux(udid, "USB");
            co_await session._close_capture_mux();
            std::exception_ptr failure;
            try {
                co_await client->query_type();
            } catch (...) {
                failure = std::current_exception();
            }
            EXPECT_TRUE(failure) << "round " << round << ": the connection ended with its mux";
            co_await client->close();
            ++rounds;
        }
    }, std::chrono::seconds(90));
    tavrin::test::expectNoFailure(outcome);
    EXPECT_EQ(rounds, 5);
    EXPECT_EQ(platform::env::get("USBMUXD_SOCKET_ADDRESS"), apple);
}

TEST_F(CaptureMuxBus, TheRecoveryScanFindsTheMirroredPhone)
{
    const auto layer = quillet::makeCaptureMuxLayer();
    const bridge::CaptureRecoveryScan scan = layer->scanActiveConfigurations(udid);
    EXPECT_EQ(scan.deviceCount, 1U);
    EXPECT_EQ(scan.activatedCount, 1U);
    ASSERT_EQ(scan.candidates.size(), 1U);
    EXPECT_EQ(scan.candidates[0].serial, udid);
    const bridge::CaptureRecoveryScan other = layer->scanActiveConfigurations(std::string("00008030-0011223344556677"));
    EXPECT_TRUE(other.candidates.empty());
    EXPECT_EQ(other.notes, std::vector<std::string>{"serial='" + udid + "' does not identify the requested device"});
}

} // namespace
