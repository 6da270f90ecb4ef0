// The inline HID repair, the refresh and the health watchdog against a recording session: one repair at a
// time, the declines (media gate dead, transport dead, rebuild under way, no gate mode), the
// failed refresh, and the watchdog's way with a failed PING on USB and on wireless.
#include "BridgeErrors.h"
#include "async/AsyncLock.h"
#include "gate/HidRefresh.h"
#include "gate/HidRepair.h"
#include "input/HidInput.h"
#include "support/ManualClock.h"

#include "LoopRunner.h"
#include "sim/hid/RecordingHid.h"
#include "support/LoopSleep.h"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using tavrin::test::sleepFor;

class RepairHost final : public bridge::HidRepairHost {
public:
    std::shared_ptr<bridge::UniversalHidService> hid() override { return current; }
    bool sessionReady() const override { return ready; }
    bool recovering() const override { return recoveringNow; }
    bool transportFailed() const override { return failed; }
    bool transportUsb() const override { return usb; }
    std::optional<std::string> authMode() const override { return mode; }
    std::optional<std::string> transportFailureReason() override { return deadReason; }
    asio::awaitable<void> checkMediaAuth() override
    {
        if (mediaDead)
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::MediaStreamLost,
                                        "Media authentication stream stopped delivering packets.");
        co_return;
    }
    asio::awaitable<void> pingHid() override
    {
        record("ping");
        if (pingFailures > 0) {
            --pingFailures;
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionTerminated, "HID transport closed: GOAWAY");
        }
        co_return;
    }
    asio::awaitable<void> keepTouchAlive() override
    {
        record("keepalive");
        co_return;
    }
    asio::awaitable<void> refreshHid() override
    {
        record("refresh");
        co_await sleepFor(std::chrono::milliseconds(20));
        if (refreshFails)
            throw bridge::TimeoutError();
        current = std::make_shared<tavrin::sim::RecordingUniversalHid>(calls);
    }
    asio::awaitable<void> emitReady() override
    {
        record("ready:" + std::to_string(++generation));
        ready = true;
        recoveringNow = false;
        failed = false;
        co_return;
    }
    asio::awaitable<void> markRecovering(std::exception_ptr) override
    {
        record("recovering");
        ready = false;
        failed = true;
        recoveringNow = true;
        co_return;
    }
    asio::awaitable<void> recoveryEvent(const std::string& code, std::exception_ptr failure) override
    {
        record("event:" + code + (failure ? ":" + bridge::failureText(failure) : std::string()));
        co_return;
    }
    asio::awaitable<void> emit(const nlohmann::ordered_json& event) override
    {
        record("warning:" + event["code"].get<std::string>());
        co_return;
    }
    void record(const std::string& what) { steps.push_back(what); }

    std::vector<tavrin::sim::HidCall> calls;
    std::shared_ptr<bridge::UniversalHidService> current = std::make_shared<tavrin::sim::RecordingUniversalHid>(calls);
    bool ready = true;
    bool recoveringNow = false;
    bool failed = false;
    bool usb = true;
    std::optional<std::string> mode = std::string("mediastream");
    std::optional<std::string> deadReason;
    bool mediaDead = false;
    bool refreshFails = false;
    int pingFailures = 0;
    int generation = 1;
    std::vector<std::string> steps;
};

struct RepairBed {
    asio::io_context loop;
    RepairHost host;
    bridge::AsyncLock recoveryLock{loop.get_executor()};
    bridge::AsyncLock lifecycleLock{loop.get_executor()};
    bridge::HidRepair repair{host, recoveryLock, lifecycleLock, bridge::HidGateLimits{}.scaled(0.02)};

    std::exception_ptr failure()
    {
        return std::make_exception_ptr(bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionFailed, "HID write failed"));
    }
    int count(const std::string& step) const
    {
        return static_cast<int>(std::count(host.steps.begin(), host.steps.end(), step));
    }
};

TEST(HidRepair, TwoFailuresAtOnceLeadToOneRefreshAndOneReady)
{
    RepairBed bed;
    const auto failed = bed.host.current;
    bool first = false;
    bool second = false;
    tavrin::test::expectNoFailure(tavrin::test::runOnLoop(bed.loop, [&]() -> asio::awaitable<void> {
        using namespace asio::experimental::awaitable_operators;
        auto one = [&]() -> asio::awaitable<void> { first = co_await bed.repair._repair_hid(bed.failure(), failed); };
        auto two = [&]() -> asio::awaitable<void> { second = co_await bed.repair._repair_hid(bed.failure(), failed); };
        co_await (one() && two());
    }()));
    EXPECT_TRUE(first);
    EXPECT_TRUE(second) << "the waiting repair reuses the new connection";
    EXPECT_EQ(bed.count("refresh"), 1);
    EXPECT_EQ(bed.host.steps,
              (std::vector<std::string>{"recovering", "warning:direct_hid_recovery_begin", "refresh", "ready:2"}));
    EXPECT_NE(bed.host.current, failed);
}

TEST(HidRepair, DeclinesWhatItCannotRepair)
{
    struct Case {
        std::string name;
        std::function<void(RepairHost&)> arrange;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"media gate dead", [](RepairHost& host) { host.mediaDead = true; },
         {"recovering", "event:media_auth_failed:Media authentication stream stopped delivering packets."}},
        {"transport dead", [](RepairHost& host) { host.deadReason = "CoreDevice _sock_read_task reached EOF"; },
         {"recovering", "event:hid_repair_skipped_transport_dead:CoreDevice _sock_read_task reached EOF"}},
        {"rebuild under way",
         [](RepairHost& host) {
             host.recoveringNow = true;
             host.failed = true;
         },
         {}},
        {"gate not settled", [](RepairHost& host) { host.mode.reset(); }, {"recovering"}},
        {"refresh fails", [](RepairHost& host) { host.refreshFails = true; },
         {"recovering", "warning:direct_hid_recovery_begin", "refresh", "event:hid_reinit_failed:"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RepairBed bed;
        test.arrange(bed.host);
        bool repaired = true;
        tavrin::test::expectNoFailure(tavrin::test::runOnLoop(bed.loop, [&]() -> asio::awaitable<void> {
            repaired = co_await bed.repair._repair_hid(bed.failure(), bed.host.current);
        }()));
        EXPECT_FALSE(repaired);
        EXPECT_EQ(bed.host.steps, test.steps);
    }
}

TEST(HidRepair, TheWatchdogRepairsOnUsbAndEndsTheInputOnWireless)
{
    for (const bool usb : {true, false}) {
        SCOPED_TRACE(usb ? "usb" : "wireless");
        RepairBed bed;
        bed.host.usb = usb;
        bed.host.pingFailures = 1;
        int cancelled = 0;
        tavrin::test::expectNoFailure(tavrin::test::runOnLoop(bed.loop, [&]() -> asio::awaitable<void> {
            using namespace asio::experimental::awaitable_operators;
            // 10 ms between checks: a quarter second holds many.
            co_await (bed.repair._request_direct_hid_rotation([&] { ++cancelled; }) || sleepFor(std::chrono::milliseconds(250)));
        }()));
        EXPECT_EQ(bed.count("warning:hid_health_failed"), 1);
        if (usb) {
            EXPECT_EQ(cancelled, 0);
            EXPECT_EQ(bed.count("ready:2"), 1) << "the repair brought the next generation";
            EXPECT_GT(bed.count("keepalive"), 3) << "and the watch went on";
        } else {
            EXPECT_EQ(cancelled, 1);
            EXPECT_EQ(bed.count("refresh"), 0) << "no repair on wireless";
            EXPECT_EQ(bed.host.steps.back(), "recovering");
        }
        EXPECT_EQ(bed.count("refresh"), usb ? 1 : 0) << "a healthy connection is never renewed";
    }
}

// The session's HID fields around a refresh, with the phone's surfaces and PING answers scripted.
class RefreshHost final : public bridge::HidRefreshHost {
public:
    std::shared_ptr<bridge::UniversalHidService>& hidField() override { return hid; }
    bool& ownsHidField() override { return owns; }
    std::optional<std::uint64_t>& keyboardServiceId() override { return keyboard; }
    std::string authModeText() const override { return "direct"; }
    void clearInputVerified() override { verified = false; }
    asio::awaitable<void> checkMediaAuth() override { co_return; }
    asio::awaitable<std::shared_ptr<bridge::UniversalHidService>> openUniversalHid(bool legacy) override
    {
        steps.push_back(legacy ? "open:legacy" : "open");
        co_return std::make_shared<tavrin::sim::RecordingUniversalHid>(calls);
    }
    bool isLegacy(const bridge::UniversalHidService&) const override { return false; }
    asio::awaitable<bridge::remote::XpcObject> connectedServices(bridge::UniversalHidService&) override
    {
        steps.push_back("connected_services");
        bridge::remote::XpcArray services;
        for (std::uint64_t id : surfaces)
            services.push_back(bridge::remote::XpcDictionary{{"_ServiceID", id}});
        co_return bridge::remote::XpcObject(bridge::remote::XpcDictionary{{"services", services}});
    }
    asio::awaitable<void> ping(bridge::UniversalHidService&) override
    {
        steps.push_back("ping");
        if (pingFails)
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionTerminated, "HID transport closed: RST_STREAM");
        co_return;
    }
    asio::awaitable<void> closeRemoteService(std::shared_ptr<bridge::RemoteService>, std::string stage) override
    {
        steps.push_back("close:" + stage);
        co_return;
    }
    asio::awaitable<void> emit(const nlohmann::ordered_json& event) override
    {
        steps.push_back("warning:" + event["code"].get<std::string>());
        co_return;
    }
    asio::awaitable<void> trace(const std::string& step, nlohmann::ordered_json fields) override
    {
        steps.push_back(step + ":" + fields["detail"].get<std::string>());
        co_return;
    }

    std::vector<tavrin::sim::HidCall> calls;
    std::shared_ptr<bridge::UniversalHidService> hid = std::make_shared<tavrin::sim::RecordingUniversalHid>(calls);
    bool owns = false;
    std::optional<std::uint64_t> keyboard = std::uint64_t{4711};
    bool verified = true;
    std::vector<std::uint64_t> surfaces{257, 512};
    bool pingFails = false;
    std::vector<std::string> steps;
};

TEST(HidRefresh, ReopensVerifiesAndFencesOrRestoresWhatItCleared)
{
    struct Case {
        std::string name;
        std::vector<std::uint64_t> surfaces;
        bool pingFails;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {"refreshed", {257, 512},
         false,
         {"warning:direct_hid_refresh_begin", "open", "connected_services", "hid_surface_inventory:surface_ids=257,512",
          "ping", "close:replaced_hid", "ping", "warning:direct_hid_refreshed"}},
        {"no main touchscreen", {512, 3},
         false,
         {"warning:direct_hid_refresh_begin", "open", "connected_services", "hid_surface_inventory:surface_ids=3,512",
          "close:rejected_hid", "warning:direct_hid_refresh_failed"}},
        {"PING answered by a reset", {257},
         true,
         {"warning:direct_hid_refresh_begin", "open", "connected_services", "hid_surface_inventory:surface_ids=257", "ping",
          "close:rejected_hid", "warning:direct_hid_refresh_failed"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        asio::io_context loop;
        RefreshHost host;
        host.surfaces = test.surfaces;
        host.pingFails = test.pingFails;
        tavrin::sim::RecordingHidHost hidHost;
        tavrin::test::ManualClock clock;
        bridge::AsyncLock keyboardLock{loop.get_executor()};
        bridge::AsyncLock lifecycleLock{loop.get_executor()};
        bridge::AsyncLock operationLock{loop.get_executor()};
        bridge::HidInput input{hidHost, {keyboardLock, lifecycleLock, operationLock}, clock};
        bridge::HidRefresh refresh(host, input, lifecycleLock, bridge::HidGateLimits{}.scaled(0.02));
        const auto old = host.hid;
        const auto outcome = tavrin::test::runOnLoop(loop, [&]() -> asio::awaitable<void> { co_await refresh._refresh_direct_hid(); }());
        EXPECT_EQ(host.steps, test.steps);
        if (test.steps.back() == "warning:direct_hid_refreshed") {
            tavrin::test::expectNoFailure(outcome);
            EXPECT_NE(host.hid, old);
            EXPECT_TRUE(host.owns);
            EXPECT_EQ(host.keyboard, std::optional<std::uint64_t>(512)) << "the new connection lists its keyboard";
            EXPECT_FALSE(host.verified) << "the next frame is fenced again";
        } else {
            EXPECT_TRUE(outcome.failure);
            EXPECT_EQ(host.hid, old) << "a failed refresh keeps the old connection";
            EXPECT_EQ(host.keyboard, std::optional<std::uint64_t>(4711)) << "and restores the keyboard id";
        }
    }
}

} // namespace
