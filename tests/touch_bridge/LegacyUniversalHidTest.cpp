// The legacy Universal HID service over RemoteXPC against the simulated phone's HTTP/2 stack
// (libnghttp2): the connected-services request and its reply, reports sent as feature requests
// without a reply, and the PING fence returning only once the phone has taken every report.
#include "BridgeErrors.h"
#include "async/Race.h"
#include "gate/ConnectedServices.h"
#include "gate/GateDecisions.h"
#include "gate/LegacyUniversalHid.h"
#include "input/TouchscreenReport.h"
#include "remote/RemoteXpcConnection.h"
#include "services/ServiceConnection.h"

#include "LoopRunner.h"
#include "sim/coredevice/RemoteXpcPhone.h"

#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace bridge::remote;

struct PhoneHid {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::size_t>> reports; // surface, report size
    std::vector<XpcObject> requests;
};

std::optional<XpcMessage> answer(PhoneHid& phone, const XpcMessage& message)
{
    std::lock_guard lock(phone.mutex);
    phone.requests.push_back(*message.body);
    const XpcObject* payload = message.body->find("payload");
    if (payload == nullptr)
        return std::nullopt;
    if (const XpcObject* send = payload->find("send")) {
        const auto* bytes = send->find("_0") ? send->find("_0")->get<XpcData>() : nullptr;
        const auto* surface = send->find("_1") ? send->find("_1")->get<std::uint64_t>() : nullptr;
        if (bytes != nullptr && surface != nullptr)
            phone.reports.emplace_back(*surface, bytes->size());
        return std::nullopt;
    }
    if (payload->find("connectedServices") == nullptr)
        return std::nullopt;
    XpcArray surfaces{XpcDictionary{{"_ServiceID", XpcDictionary{{"uint", std::uint64_t{257}}}}},
                      XpcDictionary{{"_ServiceID", std::uint64_t{512}}}};
    return XpcMessage{xpc_flags::AlwaysSet | xpc_flags::DataPresent | xpc_flags::Reply, message.messageId,
                      XpcDictionary{{"connectedServices", std::move(surfaces)}}};
}

TEST(LegacyUniversalHid, ListsSurfacesSendsReportsAndFencesThem)
{
    PhoneHid phoneHid;
    tavrin::sim::RemoteXpcPhoneBehaviour behaviour{{}, [&](const XpcMessage& message) { return answer(phoneHid, message); }};
    tavrin::sim::RemoteXpcPhoneLog log;
    asio::io_context loop;
    asio::local::stream_protocol::socket ours(loop.get_executor());
    asio::local::stream_protocol::socket phone(loop.get_executor());
    asio::local::connect_pair(ours, phone);
    std::promise<void> served;
    std::future<void> servedFuture = served.get_future();
    std::thread phoneThread([&, handle = phone.native_handle()] {
        tavrin::sim::serveRemoteXpc(handle, behaviour, log);
        served.set_value();
    });

    std::set<std::uint64_t> surfaces;
    std::size_t reportsAtFence = 0;
    std::string keyboardFailure;
    const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> {
        auto connection = std::make_unique<RemoteXpcConnection>(
            std::make_unique<bridge::services::ServiceConnection>(bridge::services::StreamSocket(std::move(ours))));
        co_await connection->open();
        bridge::LegacyUniversalHidService hid(std::move(connection));
        const XpcObject listing = co_await bridge::with_timeout(hid.connectedServices(), std::chrono::seconds(5));
        surfaces = bridge::_connected_surface_ids(listing);
        for (int slot = 0; slot < 3; ++slot) {
            const auto report = bridge::build_touchscreen_report(slot, bridge::ContactState::Contact, 100, 200);
            std::vector<std::uint8_t> bytes(report.begin(), report.end());
            co_await hid.sendReport(bridge::MAIN_TOUCHSCREEN_SURFACE_ID, std::move(bytes));
        }
        co_await hid.ping();
        {
            std::lock_guard lock(phoneHid.mutex);
            reportsAtFence = phoneHid.reports.size();
        }
        try {
            co_await hid.createKeyboard("k", "m");
        } catch (const bridge::BridgeFailure& failure) {
            keyboardFailure = failure.typeName();
        }
        co_await hid.close();
    }());
    tavrin::test::expectNoFailure(outcome);
    if (servedFuture.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the phone's HTTP/2 stack did not end within 5 s of our close";
        phone.shutdown(asio::socket_base::shutdown_both);
    }
    phoneThread.join();

    EXPECT_EQ(surfaces, (std::set<std::uint64_t>{257, 512}));
    EXPECT_EQ(reportsAtFence, 3u) << "the fence returned before the phone took every report";
    EXPECT_EQ(keyboardFailure, "ModeUnavailableError");
    EXPECT_GE(log.pings.load(), 1);
    EXPECT_FALSE(log.protocolError.load());
    std::lock_guard lock(phoneHid.mutex);
    ASSERT_EQ(phoneHid.reports.size(), 3u);
    for (const auto& [surface, size] : phoneHid.reports) {
        EXPECT_EQ(surface, 257u);
        EXPECT_EQ(size, bridge::TouchscreenReportSize);
    }
    // The channel opening's empty dictionary, then the feature requests: one listing, three reports.
    int featureRequests = 0;
    for (const XpcObject& request : phoneHid.requests) {
        if (request.find("featureIdentifier") == nullptr)
            continue;
        ++featureRequests;
        EXPECT_EQ(*request.find("featureIdentifier"), XpcObject(bridge::LegacyUniversalHidFeature));
        EXPECT_EQ(*request.find("messageType"), XpcObject("Request"));
    }
    EXPECT_EQ(featureRequests, 4);
}

} // namespace
