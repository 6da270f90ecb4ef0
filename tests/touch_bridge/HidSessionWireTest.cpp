// The touch session on a phone end to end over the bridge's own layers: lockdown on the simulated
// usbmuxd phone, the CoreDevice proxy, the userspace tunnel on lwIP to the phone's TUN device,
// RSD and the phone's display, Universal HID and Indigo services on RemoteXPC there, the video
// stream as datagrams to the receiver on the userspace stack. Frames written on the bridge's
// input arrive as reports, keyboard states and buttons at the phone's HID services.
#include "BridgeErrors.h"
#include "async/Race.h"
#include "coredevice/RemoteXpcHidServices.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/BridgeInputFrames.h"
#include "remote/RsdHandshake.h"
#include "session/LockdownConnect.h"
#include "session/UserspaceCoreDeviceClient.h"

#include "DisconnectPlan.h"
#include "HidDoubleSession.h"
#include "InputFrameJson.h"
#include "LockdownBed.h"
#include "PhoneInputChecks.h"
#include "sim/coredevice/CoreDeviceProxyService.h"
#include "sim/coredevice/KernelTcpServer.h"
#include "sim/coredevice/RemoteXpcPhone.h"
#include "sim/coredevice/TunnelBed.h"
#include "sim/hid/CoreDeviceHidPhone.h"
#include "support/LoopSleep.h"
#include "support/PrivateLoopbackNetwork.h"

#include <asio/co_spawn.hpp>

#include <gtest/gtest.h>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using tavrin::sim::CoreDeviceHidPhone;
using tavrin::sim::HidPhoneRecord;
using tavrin::sim::HidPhoneScript;
using tavrin::test::kBedTunnel;
using tavrin::test::kBedUdid;

using tavrin::test::keyboardFrame;
using tavrin::test::touchFrame;

// The phone behind its TUN device: RSD greeting with the HID phone's services.
struct WirePhone {
    explicit WirePhone(HidPhoneScript script)
        : tun(std::make_shared<tavrin::sim::TunDevice>(tavrin::test::nextTunName(), kBedTunnel.serverAddress,
                                                       kBedTunnel.mtu)),
          hid(kBedTunnel.serverAddress, std::move(script))
    {
        const bridge::remote::RsdHandshake directory{kBedUdid, "iPhone15,2", "17.4", hid.services()};
        behaviour.greeting = {{bridge::remote::xpc_flags::AlwaysSet, 0, bridge::remote::rsdHandshakeMessage(directory)}};
        rsd = std::make_unique<tavrin::sim::KernelTcpServer>(
            kBedTunnel.serverAddress, kBedTunnel.serverRsdPort,
            [this](int connection) { tavrin::sim::serveRemoteXpc(connection, behaviour, log); });
    }

    std::shared_ptr<tavrin::sim::TunDevice> tun;
    CoreDeviceHidPhone hid;
    tavrin::sim::RemoteXpcPhoneBehaviour behaviour;
    tavrin::sim::RemoteXpcPhoneLog log;
    std::unique_ptr<tavrin::sim::KernelTcpServer> rsd;
};

struct WireRun {
    std::exception_ptr failure;
    std::vector<json> events;

    std::vector<json> of(const std::string& kind, const std::string& code = {}) const
    {
        std::vector<json> found;
        for (const json& event : events)
            if (event.value("event", "") == kind && (code.empty() || event.value("code", "") == code))
                found.push_back(event);
        return found;
    }
};

// Runs the session until its first ready (at most 20 s), then `during`, then ends its input.
WireRun runSession(WirePhone& phone,
                   const std::function<asio::awaitable<void>(tavrin::test::LockdownBed&)>& during,
                   bridge::TouchSessionLimits limits = {},
                   const std::function<void(bridge::HidSessionLimits&)>& adjust = {})
{
    tavrin::test::LockdownBed bed;
    tavrin::sim::SimulatedPhone usbPhone = tavrin::test::unpairedPhone();
    tavrin::sim::addCoreDeviceProxy(usbPhone, phone.tun, kBedTunnel);
    bed.usbmuxd.addPhone(usbPhone);
    WireRun run;
    const auto outcome = bed.run(
        [&](bridge::BridgeChannel& channel) -> asio::awaitable<void> {
            auto lockdown = co_await bridge::create_using_usbmux(std::string(kBedUdid), "USB", true, 5s);
            bridge::TouchSessionDependencies dependencies;
            dependencies.coreDevice = std::make_shared<bridge::UserspaceCoreDeviceClient>(5s);
            dependencies.hid = std::make_shared<bridge::RemoteXpcHidSessionClient>();
            dependencies.hidLimits = bridge::HidSessionLimits{}.scaled(0.2);
            if (adjust)
                adjust(dependencies.hidLimits);
            dependencies.limits = limits;
            tavrin::test::HidDoubleSession session(channel, 120, std::string(kBedUdid), "usb", std::nullopt,
                                                   dependencies);
            session.realHidSession = true;
            bridge::AsyncEvent ended(channel.executor());
            asio::co_spawn(channel.executor(), session.connectPastLockdown(*lockdown), [&](std::exception_ptr error) {
                run.failure = error;
                ended.set();
            });
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            auto readies = [&] {
                int count = 0;
                for (const json& event : bed.output.events())
                    count += event.value("event", "") == "ready";
                return count;
            };
            while (readies() == 0 && !ended.isSet() && std::chrono::steady_clock::now() < deadline)
                co_await tavrin::test::sleepFor(10ms);
            if (readies() > 0)
                co_await during(bed);
            bed.input->finish();
            try {
                co_await bridge::with_timeout(ended.wait(), 10s);
            } catch (const bridge::TimeoutError&) {
                ADD_FAILURE() << "the session did not end within 10 s of the end of input";
            }
            co_await session.cleanup();
            co_await lockdown->close();
        },
        60s);
    tavrin::test::expectNoFailure(outcome);
    run.events = bed.output.events();
    return run;
}

bool hasPrivateNetwork()
{
    return tavrin::test::hasPrivateLoopbackNetwork();
}

TEST(HidSessionWire, FramesArriveAtThePhonesHidServicesBehindALiveMediaStream)
{
    if (!hasPrivateNetwork())
        GTEST_SKIP() << "needs a private network namespace (root)";
    WirePhone phone(HidPhoneScript{});
    ASSERT_TRUE(phone.tun->ready()) << phone.tun->failure();
    ASSERT_TRUE(phone.hid.ready() && phone.rsd->ready());

    const WireRun run = runSession(phone, [&](tavrin::test::LockdownBed& bed) -> asio::awaitable<void> {
        const auto feed = [&](const json& frame) { bed.input->feed(bridge::encodeFrame(frame)); };
        feed(touchFrame(1, bridge::TouchAction::Down));
        feed(touchFrame(2, bridge::TouchAction::Move));
        feed(touchFrame(3, bridge::TouchAction::Up));
        feed(keyboardFrame(4, {227, 25}));
        feed(keyboardFrame(5, {}));
        bridge::ButtonEventFrame home;
        home.seq = 6;
        home.usagePage = 12;
        home.usageCode = 64;
        feed(bridge::toJson(home));
        home.seq = 7;
        home.state = bridge::ButtonState::Up;
        feed(bridge::toJson(home));
        // Polled on the loop, which the bridge's own tasks need meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        auto arrived = [&] {
            const HidPhoneRecord record = phone.hid.record();
            return record.reports.size() >= 8 && record.keyboardStates.size() >= 3 && record.buttonCalls.size() >= 2;
        };
        while (!arrived() && std::chrono::steady_clock::now() < deadline)
            co_await tavrin::test::sleepFor(5ms);
        EXPECT_TRUE(arrived()) << "waited 10 s for the three reports, the two key states and the button at the phone";
    });
    EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
    const auto ready = run.of("ready");
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0]["authMode"], "mediastream");
    EXPECT_EQ(ready[0]["generation"], 1);
    EXPECT_FALSE(run.of("status", "input_verified").empty());

    const HidPhoneRecord record = phone.hid.record();
    tavrin::test::expectProbeThenDownMoveUpAndKeys(record);
    ASSERT_GE(record.buttonCalls.size(), 2u);
    EXPECT_EQ(record.buttonCalls[0].usageCode, 64u);
    EXPECT_EQ(record.buttonCalls[0].state, 1);
    EXPECT_EQ(record.buttonCalls[1].state, 2);
    EXPECT_GE(phone.hid.hidPings(), 1) << "the PING fence ran on the HID connection";
    // The stream was stopped by the client session id the phone's answer named.
    EXPECT_TRUE(record.happened("stream_start"));
    EXPECT_TRUE(record.happened("stream_stop:5A4D2C1E-0B7F-4E55-9A21-3C0FFEE00002"));
}

TEST(HidSessionWire, TextRequestsGoThroughThePhonesPasteboardService)
{
    if (!hasPrivateNetwork())
        GTEST_SKIP() << "needs a private network namespace (root)";
    WirePhone phone(HidPhoneScript{});
    ASSERT_TRUE(phone.tun->ready()) << phone.tun->failure();
    const auto resultOf = [&](const std::vector<json>& events, const std::string& id) -> std::optional<json> {
        for (const json& event : events)
            if (event.value("event", "") == "clipboard_result" && event.value("requestId", "") == id)
                return event;
        return std::nullopt;
    };
    const WireRun run = runSession(phone, [&](tavrin::test::LockdownBed& bed) -> asio::awaitable<void> {
        const auto feed = [&](const json& frame) { bed.input->feed(bridge::encodeFrame(frame)); };
        const auto until = [&](const std::string& id) -> asio::awaitable<void> {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!resultOf(bed.output.events(), id) && std::chrono::steady_clock::now() < deadline)
                co_await tavrin::test::sleepFor(5ms);
            EXPECT_TRUE(resultOf(bed.output.events(), id)) << "waited 10 s for the answer to " << id;
        };
        feed({{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "paste_text"}, {"seq", 1}, {"requestId", "paste1"},
              {"text", "hello"}});
        co_await until("paste1");
        feed({{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "read_clipboard"}, {"seq", 2}, {"requestId", "read1"}});
        co_await until("read1");
        // A cancel that names no pending request changes nothing; the next request is answered.
        feed({{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "cancel_clipboard"}, {"seq", 3}, {"requestId", "nobody"}});
        feed({{"schema", "tavrin.clipboard.rpc.v1"}, {"kind", "read_clipboard"}, {"seq", 4}, {"requestId", "read2"}});
        co_await until("read2");
    });
    EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
    const auto paste = resultOf(run.events, "paste1");
    ASSERT_TRUE(paste);
    EXPECT_EQ((*paste)["success"], true) << paste->dump();
    const auto read = resultOf(run.events, "read1");
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["text"], "hello") << read->dump();
    EXPECT_FALSE(resultOf(run.events, "nobody"));
    ASSERT_TRUE(resultOf(run.events, "read2"));
    EXPECT_EQ((*resultOf(run.events, "read2"))["text"], "hello");
    EXPECT_EQ(phone.hid.boardText(), "hello");
    // Command+V on the phone's keyboard, then every key up.
    const auto keys = phone.hid.record().keyboardStates;
    EXPECT_NE(std::find(keys.begin(), keys.end(), std::vector<std::uint8_t>{227, 25}), keys.end());
    ASSERT_FALSE(keys.empty());
    EXPECT_TRUE(keys.back().empty());
}

TEST(HidSessionWire, AClosedHidConnectionIsRepairedOnANewOneWithTheNextGeneration)
{
    if (!hasPrivateNetwork())
        GTEST_SKIP() << "needs a private network namespace (root)";
    // The hook closes the HID connection under the session one scaled second after the ready.
    const tavrin::test::DisconnectPlan plan("1", "hid");
    WirePhone phone(HidPhoneScript{});
    ASSERT_TRUE(phone.tun->ready()) << phone.tun->failure();
    const WireRun run = runSession(
        phone,
        [&](tavrin::test::LockdownBed& bed) -> asio::awaitable<void> {
            const auto readies = [&] {
                int count = 0;
                for (const json& event : bed.output.events())
                    count += event.value("event", "") == "ready";
                return count;
            };
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (readies() < 2 && std::chrono::steady_clock::now() < deadline)
                co_await tavrin::test::sleepFor(10ms);
            EXPECT_EQ(readies(), 2) << "waited 10 s for the repair's ready";
        },
        bridge::TouchSessionLimits{}.scaled(0.2));
    EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
    const auto ready = run.of("ready");
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[1]["generation"], 2);
    EXPECT_EQ(ready[1]["authMode"], "mediastream");
    const HidPhoneRecord record = phone.hid.record();
    // Each connection listed its surfaces once.
    EXPECT_EQ(record.connections, 2);
    EXPECT_EQ(record.connectedServicesRequests, 2);
    EXPECT_TRUE(record.happened("close:com.apple.coredevice.hid.universalhidservice"));
}

TEST(HidSessionWire, AStreamThatFallsSilentClosesTheGateAndTheRoadRecovers)
{
    if (!hasPrivateNetwork())
        GTEST_SKIP() << "needs a private network namespace (root)";
    HidPhoneScript script;
    script.packetsBeforeSilence = 2;
    WirePhone phone(script);
    ASSERT_TRUE(phone.tun->ready()) << phone.tun->failure();
    const WireRun run = runSession(
        phone,
        [&](tavrin::test::LockdownBed& bed) -> asio::awaitable<void> {
            co_await tavrin::test::sleepFor(400ms);
            bed.input->feed(bridge::encodeFrame(touchFrame(1, bridge::TouchAction::Down)));
            const auto failed = [&] {
                for (const json& event : bed.output.events())
                    if (event.value("code", "") == "media_auth_failed")
                        return true;
                return false;
            };
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (!failed() && std::chrono::steady_clock::now() < deadline)
                co_await tavrin::test::sleepFor(10ms);
            EXPECT_TRUE(failed()) << "waited 10 s for media_auth_failed";
        },
        {}, [](bridge::HidSessionLimits& limits) { limits.gate.mediaSilence = 200ms; });
    // The silent stream's HID connection took the sender probe's releases, never the touch; the
    // road's recovery opened a new stream and HID connection, and the touch went there.
    for (const auto& report : phone.hid.record().reports) {
        if (report.connection != 1)
            continue;
        for (const auto& contact : report.contacts)
            EXPECT_FALSE(contact.touching) << "a touch on the silent stream's connection";
    }
    const auto ready = run.of("ready");
    ASSERT_GE(ready.size(), 2u);
    EXPECT_EQ(ready[1]["generation"], 2);
    EXPECT_FALSE(run.of("status", "recovery_completed").empty());
}

struct FallbackCase {
    const char* name;
    bool refuses9021;
    bool noDisplayService;
    std::set<std::uint64_t> surfaces;
    // Ready's "authMode", or none when the start fails.
    std::optional<std::string> authMode;
    int directFallbackWarnings;
    std::string failureCode;
};

class HidSessionWireFallback : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(HidSessionWireFallback, GoesDirectOnlyOverAVerifiedTouchscreen)
{
    if (!hasPrivateNetwork())
        GTEST_SKIP() << "needs a private network namespace (root)";
    const FallbackCase& c = GetParam();
    HidPhoneScript script;
    script.refuses9021 = c.refuses9021;
    script.noDisplayService = c.noDisplayService;
    script.surfaces = c.surfaces;
    WirePhone phone(script);
    ASSERT_TRUE(phone.tun->ready()) << phone.tun->failure();
    const WireRun run = runSession(phone, [](tavrin::test::LockdownBed&) -> asio::awaitable<void> { co_return; });
    const auto ready = run.of("ready");
    if (c.authMode) {
        EXPECT_FALSE(run.failure) << bridge::failureText(run.failure);
        ASSERT_EQ(ready.size(), 1u);
        EXPECT_EQ(ready[0]["authMode"], *c.authMode);
    } else {
        EXPECT_TRUE(ready.empty());
        EXPECT_EQ(bridge::prerequisiteCode(run.failure), c.failureCode) << bridge::failureText(run.failure);
    }
    // A start that fails is tried again on the session's road; each try warns once.
    if (c.authMode)
        EXPECT_EQ(run.of("warning", "direct_hid_fallback").size(), static_cast<std::size_t>(c.directFallbackWarnings));
    else
        EXPECT_GE(run.of("warning", "direct_hid_fallback").size(), static_cast<std::size_t>(c.directFallbackWarnings));
    if (c.refuses9021 && c.authMode) {
        const auto warnings = run.of("warning", "direct_hid_fallback");
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings[0]["message"].get<std::string>().rfind("media_auth_unsupported=1", 0), 0u)
            << warnings[0]["message"];
        EXPECT_NE(warnings[0]["message"].get<std::string>().find("code=9021"), std::string::npos)
            << "the detail is read from the phone's error structure: " << warnings[0]["message"];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HidSessionWireFallback,
    ::testing::Values(FallbackCase{"Refused9021", true, false, {257, 512}, "direct", 2, ""},
                      FallbackCase{"NoDisplayService", false, true, {257, 512}, "direct", 2, ""},
                      FallbackCase{"Refused9021WithoutTouchscreen", true, false, {512}, std::nullopt, 1,
                                   "touch_surface_unavailable"}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
