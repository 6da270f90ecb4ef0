// The media gate's pieces that need no live phone: the surfaces a connected-services reply
// lists, the failure rules of the HID start, the refused stream's error detail (the reply's
// dictionary and its keyed archive), the media stream's health on a manual clock, and the gate's
// decisions and texts.
#include "BridgeErrors.h"
#include "gate/ConnectedServices.h"
#include "gate/GateDecisions.h"
#include "gate/HidFailureRules.h"
#include "gate/MediaAuthErrorDetail.h"
#include "async/TaskGroup.h"
#include "gate/MediaStreamHealth.h"

#include "LoopRunner.h"
#include "support/ManualClock.h"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using bridge::remote::XpcArray;
using bridge::remote::XpcData;
using bridge::remote::XpcDictionary;
using bridge::remote::XpcObject;

XpcObject surface(XpcObject id) { return XpcDictionary{{"_ServiceID", std::move(id)}, {"name", "surface"}}; }

TEST(ConnectedServices, EveryServiceIdAnywhereInTheReplyCounts)
{
    const XpcObject reply = XpcDictionary{
        {"services", XpcArray{surface(std::uint64_t{512}), surface(std::int64_t{257}),
                              XpcDictionary{{"nested", XpcArray{XpcArray{surface(XpcDictionary{{"uint", std::uint64_t{1}}})}}}},
                              surface(true), surface(std::int64_t{-4}), surface("257")}},
        {"_ServiceID", std::uint64_t{9}}};
    const std::set<std::uint64_t> ids = bridge::_connected_surface_ids(reply);
    EXPECT_EQ(ids, (std::set<std::uint64_t>{1, 9, 257, 512})) << "booleans, negative numbers and text are no ids";
    EXPECT_EQ(bridge::surfaceIdsText(ids), "1,9,257,512");
    EXPECT_NO_THROW(bridge::requireMainTouchscreen(ids));
}

TEST(ConnectedServices, AServiceWithoutTheMainTouchscreenNamesWhatItHas)
{
    for (const auto& [ids, text] : std::vector<std::pair<std::set<std::uint64_t>, std::string>>{
             {{512, 3}, "3,512"}, {{}, "none"}}) {
        try {
            bridge::requireMainTouchscreen(ids);
            ADD_FAILURE() << "no main touchscreen must fail";
        } catch (const bridge::BridgePrerequisiteError& error) {
            EXPECT_EQ(error.code(), "touch_surface_unavailable");
            EXPECT_EQ(std::string(error.what()),
                      "Universal HID did not advertise the mainTouchscreen surface 257; advertised surfaces: " + text + ".");
        }
    }
}

std::exception_ptr device(bridge::DeviceFailureKind kind, const std::string& text)
{
    return std::make_exception_ptr(bridge::DeviceFailure(kind, text));
}
std::exception_ptr plain(const std::string& text)
{
    return std::make_exception_ptr(bridge::BridgeFailure("RuntimeError", text));
}

TEST(HidFailureRules, TellFailuresApartByTextAndKind)
{
    using bridge::DeviceFailureKind;
    struct Case {
        std::string name;
        std::exception_ptr failure;
        bool unavailable, candidate, unsupported, fallback, optional;
    };
    const std::vector<Case> cases = {
        {"9021", plain("StartMediaStream failed: Error 9021"), false, false, true, true, false},
        {"no such service", plain("No Such Service: com.apple.x"), true, true, false, false, false},
        {"no_such_service", plain("NO_SUCH_SERVICE"), true, true, false, false, false},
        {"time-out", std::make_exception_ptr(bridge::TimeoutError()), false, true, false, false, false},
        {"invalid display service", device(DeviceFailureKind::InvalidService, "display"), false, true, false, true, true},
        {"invalid hid service", device(DeviceFailureKind::InvalidService, "hid"), false, true, false, false, true},
        {"connection reset", device(DeviceFailureKind::ConnectionFailed, "reset"), false, true, false, false, true},
        {"terminated", device(DeviceFailureKind::ConnectionTerminated, "gone"), false, true, false, false, true},
        {"surface missing",
         std::make_exception_ptr(bridge::BridgePrerequisiteError("touch_surface_unavailable", "no 257")), false, true,
         false, false, true},
        {"display open", plain("com.apple.coredevice.displayservice open timed out"), false, false, false, true, true},
        {"stream start time-out", plain("Timed out starting the media stream that gates HID auth."), false, false,
         false, true, false},
        {"startmediastream", plain("startmediastream refused"), false, false, false, false, true},
        {"universal hid service", plain("com.apple.coredevice.hid.universalhidservice gone"), false, false, false,
         false, true},
        {"other", plain("disk full"), false, false, false, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(bridge::_is_hid_service_unavailable(test.failure), test.unavailable);
        EXPECT_EQ(bridge::_is_hid_candidate_failure(test.failure), test.candidate);
        EXPECT_EQ(bridge::_is_remote_control_unsupported_ios(test.failure), test.unsupported);
        EXPECT_EQ(bridge::_can_fallback_to_direct_hid(test.failure), test.fallback);
        EXPECT_EQ(bridge::_is_optional_session_failure(test.failure), test.optional);
    }
}

// An NSError archive written by Python's plistlib (binary UIDs): NSDomain and NSCode on the
// error, the description and a boolean failure reason behind NS.keys/NS.objects references.
XpcData pythonArchive()
{
    const std::string hex =
        "62706c6973743030d40102030405062b2e5924617263686976657258246f626a656374735424746f70582476657273696f6e5f100f"
        "4e534b657965644172636869766572ac07081112131d1e242728292a55246e756c6cd4090a0b0c0d0e0f105624636c617373564e53"
        "436f6465584e53446f6d61696e5a4e5355736572496e666f800611233d800280045f1020636f6d2e6170706c652e436f7265446576"
        "6963652e4572726f72446f6d61696e56756e75736564d309141516171a574e532e6b6579735a4e532e6f626a656374738007a21819"
        "80088009a21b1c800a800b5178d21f2021225824636c61737365735a24636c6173736e616d65a22223574e534572726f72584e534f"
        "626a656374d21f202526a226235c4e5344696374696f6e6172795f10164e534c6f63616c697a65644465736372697074696f6e5f10"
        "184e534c6f63616c697a65644661696c757265526561736f6e5f101954686520202073747265616d0a77617320726566757365642e"
        "09d12c2d54726f6f74800112000186a000080011001b00240029003200440051005700600067006e00770082008400870089008b00"
        "ae00b500bc00c400cf00d100d400d600d800db00dd00df00e100e600ef00fa00fd0105010e011301160123013c0157017301740177"
        "017c017e0000000000000201000000000000002f00000000000000000000000000000183";
    XpcData bytes;
    for (std::size_t index = 0; index < hex.size(); index += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(index, 2), nullptr, 16)));
    return bytes;
}

XpcData text(const std::string& value) { return XpcData(value.begin(), value.end()); }

TEST(MediaAuthErrorDetail, ReadsTheErrorAndItsArchiveFirstValueWinning)
{
    const std::string failure = "com.apple.coredevice.feature.startmediastream. Got error: {...}";
    struct Case {
        std::string name;
        std::optional<XpcObject> reply;
        std::string detail;
    };
    const std::string xmlArchive =
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>$objects</key><array>)"
        R"(<string>$null</string><dict><key>NS.keys</key><array><dict><key>CF$UID</key><integer>2</integer></dict>)"
        R"(</array><key>NS.objects</key><array><dict><key>CF$UID</key><integer>3</integer></dict></array>)"
        R"(<key>NSCode</key><false/></dict><string>NSLocalizedFailureReason</string>)"
        R"(<string>  Developer   mode is off </string></array></dict></plist>)";
    XpcDictionary full;
    full.push_back({"domain", "com.apple.dt.CoreDeviceError"});
    full.push_back({"code", std::int64_t{9021}});
    full.push_back({"userInfoWithNSSecureCoding", pythonArchive()});
    XpcDictionary xmlOnly;
    xmlOnly.push_back({"userInfoWithNSSecureCoding", text(xmlArchive)});
    XpcDictionary broken;
    broken.push_back({"code", std::uint64_t{7}});
    broken.push_back({"userInfoWithNSSecureCoding", text("bplist00")});
    XpcDictionary flagOnly;
    flagOnly.push_back({"flag", true});
    const auto replyWith = [](XpcObject error) {
        XpcDictionary reply;
        reply.push_back({"CoreDevice.error", std::move(error)});
        return std::optional<XpcObject>(XpcObject(std::move(reply)));
    };
    const std::vector<Case> cases = {
        {"reply and binary archive", replyWith(full),
         "domain=com.apple.dt.CoreDeviceError code=9021 description=The stream was refused."},
        {"archive only, XML with references", replyWith(xmlOnly), "reason=Developer mode is off"},
        {"archive that does not decode", replyWith(broken), "code=7"},
        {"error that is no dictionary", replyWith(XpcObject("text")), failure},
        {"nothing to read", replyWith(flagOnly), failure},
        {"no reply", std::nullopt, failure},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(bridge::_media_auth_error_detail(failure, test.reply ? &*test.reply : nullptr), test.detail);
    }
    const std::string longText(400, 'e');
    EXPECT_EQ(bridge::_media_auth_error_detail(longText, nullptr), std::string(180, 'e'));
}

// A receiver that hands out scripted packets at chosen real times.
class ScriptedReceiver final : public bridge::MediaReceiver {
public:
    std::vector<std::pair<std::chrono::milliseconds, std::vector<std::uint8_t>>> script;
    std::function<void()> beforePacket;
    asio::awaitable<std::vector<std::uint8_t>> readPacket() override
    {
        if (next_ >= script.size()) {
            asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
            co_await never.async_wait(asio::use_awaitable);
        }
        auto& [delay, packet] = script[next_++];
        asio::steady_timer timer(co_await asio::this_coro::executor, delay);
        co_await timer.async_wait(asio::use_awaitable);
        if (packet == std::vector<std::uint8_t>{0xff})
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionFailed, "receiver reset");
        co_return packet;
    }

private:
    std::size_t next_ = 0;
};

std::string failureOf(const tavrin::test::LoopOutcome& outcome)
{
    return outcome.failure ? bridge::failureTypeName(outcome.failure) + ": " + bridge::failureText(outcome.failure)
                           : "ready";
}

// The start on limits scaled by 0.1: the first packet may come up to 1 s after the start.
TEST(MediaStreamHealth, TheFirstPacketDecidesTheStart)
{
    struct Case {
        std::string name;
        std::vector<std::pair<std::chrono::milliseconds, std::vector<std::uint8_t>>> script;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"first packet at 9 s", {{std::chrono::milliseconds(900), {1}}}, "ready"},
        {"none in 10 s", {}, "MediaStreamLostError: Media authentication did not deliver its first packet in time."},
        {"receiver fails", {{std::chrono::milliseconds(10), {0xff}}}, "MediaStreamLostError: Media authentication receiver failed."},
        {"receiver has no data", {{std::chrono::milliseconds(10), {}}}, "MediaStreamLostError: Media authentication receiver failed."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        asio::io_context loop;
        tavrin::test::ManualClock clock;
        bridge::MediaStreamHealth health(loop.get_executor(), clock, bridge::HidGateLimits{}.scaled(0.1));
        ScriptedReceiver receiver;
        receiver.script = test.script;
        const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
            bridge::TaskGroup tasks(co_await asio::this_coro::executor);
            tasks.spawn(health._drain_media(receiver));
            std::exception_ptr failure;
            try {
                co_await health.waitForStart();
            } catch (...) {
                failure = std::current_exception();
            }
            co_await tasks.close();
            if (failure)
                std::rethrow_exception(failure);
        }());
        EXPECT_EQ(failureOf(outcome), test.outcome);
    }
}

TEST(MediaStreamHealth, ThirtySecondsOfSilenceFailTheCheck)
{
    asio::io_context loop;
    tavrin::test::ManualClock clock;
    bridge::MediaStreamHealth health(loop.get_executor(), clock);
    EXPECT_THROW(health.check(), bridge::DeviceFailure) << "no packet yet";
    health.last_packet_at = clock.monotonicNow();
    clock.advance(std::chrono::milliseconds(29999));
    EXPECT_NO_THROW(health.check());
    clock.advance(std::chrono::milliseconds(1));
    try {
        health.check();
        ADD_FAILURE() << "30 s of silence must fail";
    } catch (const bridge::DeviceFailure& error) {
        EXPECT_STREQ(error.what(), "Media authentication stream stopped delivering packets.");
        EXPECT_TRUE(bridge::isMediaAuthenticationFailure(std::current_exception()));
    }
    health.readerEnded = true;
    health.last_packet_at = clock.monotonicNow();
    EXPECT_THROW(health.check(), bridge::DeviceFailure) << "an ended reader fails the check at once";
}

TEST(GateDecisions, FailedStreamStartsAndTheirTexts)
{
    EXPECT_EQ(bridge::classifyGateFailure(plain("Error 9021"), false), bridge::GateFailure::UnsupportedIos);
    EXPECT_EQ(bridge::classifyGateFailure(plain("Error 9021"), true), bridge::GateFailure::Failed);
    EXPECT_EQ(bridge::classifyGateFailure(std::make_exception_ptr(bridge::TimeoutError()), false),
              bridge::GateFailure::StartTimedOut);
    EXPECT_EQ(bridge::classifyGateFailure(device(bridge::DeviceFailureKind::MediaStreamLost, "quiet"), true),
              bridge::GateFailure::PassOn);

    EXPECT_EQ(bridge::directHidFallbackWarning(plain("Error 9021"), "code=9021").dump(),
              R"({"event":"warning","code":"direct_hid_fallback","error_type":"RuntimeError","message":"media_auth_unsupported=1 media_auth_detail=code=9021"})");
    const auto hid = bridge::_advertised_hid_services(
        {"com.apple.coredevice.hid.universalhidservice", "com.apple.mobile.lockdown", "com.apple.coredevice.IndigoHID"});
    EXPECT_EQ(bridge::hidServiceInventoryText(hid, std::string("iPhone14,2"), std::nullopt),
              "product=iPhone14,2; ios=unknown; services=['com.apple.coredevice.IndigoHID', "
              "'com.apple.coredevice.hid.universalhidservice']");
    EXPECT_EQ(bridge::failureText(bridge::noUsableHidService({}, nullptr)),
              "RSD did not advertise a usable Universal HID service; advertised HID services: none.");
    EXPECT_EQ(bridge::readyEvent({120, std::nullopt, "direct", false, 3}).dump(),
              R"({"event":"ready","protocol":2,"capabilities":["tavrin.usb_touch.v2","tavrin.usb_keyboard.v1","tavrin.clipboard.rpc.v1"],"udid":null,"rateHz":120,"gateOpen":true,"authMode":"direct","transport":"wireless","generation":3})");
}

} // namespace
