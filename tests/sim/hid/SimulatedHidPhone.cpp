#include "sim/hid/SimulatedHidPhone.h"

#include "BridgeErrors.h"
#include "async/AsyncEvent.h"
#include "gate/GateDecisions.h"
#include "gate/MediaAuthErrorDetail.h"
#include "support/LoopSleep.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace tavrin::sim {
namespace {

using bridge::DeviceFailure;
using bridge::DeviceFailureKind;
using bridge::remote::XpcArray;
using bridge::remote::XpcDictionary;
using bridge::remote::XpcObject;

constexpr char kClientHidName[] = "com.apple.coredevice.hid.universalhidservice";
constexpr char kStreamSession[] = "5A4D2C1E-0B7F-4E55-9A21-3C0FFEE00001";

using tavrin::test::sleepFor;

} // namespace

std::vector<ReceivedContact> decodeTouchscreenReport(const std::vector<std::uint8_t>& report)
{
    std::vector<ReceivedContact> contacts;
    if (report.size() != 58 || report[0] != 9)
        throw bridge::BridgeFailure("ValueError", "the phone took a report that is no touchscreen report");
    for (std::size_t i = 0; i < report[1] && i < 5; ++i) {
        const std::size_t record = 3 + 5 * i;
        ReceivedContact contact;
        contact.slot = report[record] & 0x07;
        contact.touching = (report[record] & 0x40) != 0;
        contact.x = static_cast<std::uint16_t>(report[record + 1] | (report[record + 2] << 8));
        contact.y = static_cast<std::uint16_t>(report[record + 3] | (report[record + 4] << 8));
        contacts.push_back(contact);
    }
    return contacts;
}

bool HidPhoneRecord::happened(const std::string& event) const
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

class SimulatedUniversalHid;

struct SimulatedHidPhone::State {
    State(const asio::any_io_executor& executor, HidPhoneScript& phoneScript, HidPhoneRecord& phoneRecord,
          PhoneBoard& phoneBoard)
        : script(phoneScript), record(phoneRecord), pasteboard(phoneBoard), never(executor)
    {
    }
    HidPhoneScript& script;
    HidPhoneRecord& record;
    ScriptedRsd pasteboard;
    bridge::AsyncEvent never;
    std::vector<std::weak_ptr<SimulatedUniversalHid>> connections;
    std::optional<std::chrono::steady_clock::time_point> streamStarted;
};

class SimulatedUniversalHid final : public bridge::UniversalHidService {
public:
    SimulatedUniversalHid(SimulatedHidPhone::State& state, bool legacy, int connection)
        : state_(state), legacy_(legacy), connection_(connection)
    {
    }
    std::string name() const override { return legacy_ ? bridge::LegacyUniversalHidServiceName : kClientHidName; }
    asio::awaitable<void> close() override
    {
        closed_ = true;
        if (state_.script.hidCloseDelay.count() > 0)
            co_await sleepFor(state_.script.hidCloseDelay);
        state_.record.events.push_back("close:" + name());
    }
    asio::awaitable<void> sendReport(std::uint64_t surface, std::vector<std::uint8_t> report) override
    {
        requireOpen();
        state_.record.reports.push_back({connection_, surface, decodeTouchscreenReport(report)});
        if (state_.script.onReport)
            state_.script.onReport(state_.record.reports.back());
        co_return;
    }
    asio::awaitable<std::uint64_t> createKeyboard(std::string, std::string) override
    {
        requireOpen();
        co_return 4711;
    }
    asio::awaitable<void> sendKeyboard(std::uint64_t, std::vector<std::uint8_t> usages, std::optional<std::uint64_t>) override
    {
        requireOpen();
        state_.record.keyboardStates.push_back(std::move(usages));
        co_return;
    }

    asio::awaitable<XpcObject> connectedServices()
    {
        requireOpen();
        ++state_.record.connectedServicesRequests;
        if (++listings_ > 1) {
            // The phone closes Universal HID on a second such request.
            closed_ = true;
            throw DeviceFailure(DeviceFailureKind::ConnectionTerminated, "Universal HID closed the connection");
        }
        XpcArray surfaces;
        for (const std::uint64_t id : state_.script.surfaces)
            surfaces.push_back(XpcDictionary{{"_ServiceID", XpcDictionary{{"uint", id}}}});
        co_return XpcDictionary{{"connectedServices", std::move(surfaces)}};
    }

    asio::awaitable<void> ping()
    {
        requireOpen();
        ++state_.record.pings;
        if (state_.script.pingDelay.count() > 0)
            co_await sleepFor(state_.script.pingDelay);
        requireOpen();
    }

    void drop() { closed_ = true; }
    bool legacy() const { return legacy_; }

private:
    void requireOpen() const
    {
        if (closed_)
            throw DeviceFailure(DeviceFailureKind::ConnectionTerminated, "HID transport closed: GOAWAY");
    }

    SimulatedHidPhone::State& state_;
    bool legacy_;
    int connection_;
    bool closed_ = false;
    int listings_ = 0;
};

namespace {

class SimulatedDisplay final : public bridge::DisplayService {
public:
    explicit SimulatedDisplay(HidPhoneRecord& record) : record_(record) {}
    std::string name() const override { return bridge::DisplayServiceName; }
    asio::awaitable<void> close() override
    {
        record_.events.push_back("close:display");
        co_return;
    }

private:
    HidPhoneRecord& record_;
};

class SimulatedReceiver final : public bridge::MediaReceiverTransport {
public:
    explicit SimulatedReceiver(SimulatedHidPhone::State& state) : state_(state) {}
    std::uint16_t localPort() const override { return 50'000; }
    void close() override
    {
        closed_ = true;
        state_.record.events.push_back("close:receiver");
    }
    asio::awaitable<std::vector<std::uint8_t>> readPacket() override
    {
        if (closed_)
            co_return std::vector<std::uint8_t>{};
        const HidPhoneScript& script = state_.script;
        if (!state_.streamStarted || (script.packetsBeforeSilence && sent_ >= *script.packetsBeforeSilence))
            co_await state_.never.wait();
        const auto due = *state_.streamStarted + script.firstPacketAfter + script.packetInterval * sent_;
        asio::steady_timer timer(co_await asio::this_coro::executor, due);
        co_await timer.async_wait(asio::use_awaitable);
        ++sent_;
        co_return std::vector<std::uint8_t>(188, 0x47);
    }

private:
    SimulatedHidPhone::State& state_;
    bool closed_ = false;
    int sent_ = 0;
};

class SimulatedServices final : public bridge::HidSessionServices {
public:
    SimulatedServices(std::shared_ptr<SimulatedHidPhone::State> state, std::string rsdAddress)
        : state_(std::move(state)), rsdAddress_(std::move(rsdAddress))
    {
    }

    asio::awaitable<std::shared_ptr<bridge::DisplayService>> openDisplay() override
    {
        if (state_->script.noDisplayService)
            throw DeviceFailure(DeviceFailureKind::InvalidService,
                                "InvalidServiceError: no such service com.apple.coredevice.displayservice");
        state_->record.events.push_back("open:display");
        co_return std::make_shared<SimulatedDisplay>(state_->record);
    }
    asio::awaitable<bridge::MediaReceiverEndpoint> openMediaReceiver(bridge::DisplayService&,
                                                                      std::vector<std::int64_t> options) override
    {
        if (options != std::vector<std::int64_t>{bridge::MediaReceiverOption})
            throw bridge::BridgeFailure("ValueError", "unexpected receiver options");
        state_->record.events.push_back("open:receiver");
        co_return bridge::MediaReceiverEndpoint{std::make_shared<SimulatedReceiver>(*state_), "fd00::2"};
    }
    asio::awaitable<XpcObject> startStream(bridge::DisplayService&, bridge::MediaStreamRequest request) override
    {
        if (request.senderAddress != rsdAddress_ || request.receiverPort != 50'000 || request.displayId != 1)
            throw bridge::BridgeFailure("ValueError", "the stream was asked for the wrong ends");
        if (state_->script.refuses9021) {
            XpcDictionary error{{"domain", "com.apple.dt.CoreDeviceError"},
                                {"code", std::int64_t{9021}},
                                {"NSLocalizedDescription", "The stream was refused."}};
            throw bridge::CoreDeviceFeatureError(
                std::string(bridge::StartMediaStreamErrorMarker) + "code 9021",
                XpcDictionary{{"CoreDevice.error", std::move(error)}});
        }
        state_->streamStarted = std::chrono::steady_clock::now();
        state_->record.events.push_back("stream_start");
        XpcDictionary id{{"uuid", kStreamSession}};
        XpcDictionary options{{"avcMediaStreamOptionClientSessionID", std::move(id)}};
        co_return XpcDictionary{{"connection", XpcDictionary{{"options", std::move(options)}}}};
    }
    asio::awaitable<void> stopStream(bridge::DisplayService&, std::string clientSessionId) override
    {
        state_->record.events.push_back("stream_stop:" + clientSessionId);
        co_return;
    }

    std::string universalHidServiceName(bool legacy) const override
    {
        return legacy ? bridge::LegacyUniversalHidServiceName : kClientHidName;
    }
    asio::awaitable<std::shared_ptr<bridge::UniversalHidService>> openUniversalHid(bool legacy) override
    {
        auto hid = std::make_shared<SimulatedUniversalHid>(*state_, legacy, ++state_->record.connections);
        state_->connections.push_back(hid);
        state_->record.events.push_back("open:" + hid->name());
        co_return hid;
    }
    bool isLegacy(const bridge::UniversalHidService& hid) const override
    {
        return static_cast<const SimulatedUniversalHid&>(hid).legacy();
    }
    asio::awaitable<XpcObject> connectedServices(bridge::UniversalHidService& hid) override
    {
        return static_cast<SimulatedUniversalHid&>(hid).connectedServices();
    }
    asio::awaitable<void> ping(bridge::UniversalHidService& hid) override
    {
        return static_cast<SimulatedUniversalHid&>(hid).ping();
    }
    std::shared_ptr<bridge::IndigoHidService> makeIndigo() override
    {
        return std::make_shared<RecordingIndigo>(state_->record.buttonCalls);
    }
    bridge::PasteboardRsd* pasteboard() override { return &state_->pasteboard; }

private:
    std::shared_ptr<SimulatedHidPhone::State> state_;
    std::string rsdAddress_;
};

} // namespace

SimulatedHidPhone::SimulatedHidPhone(const asio::any_io_executor& executor, HidPhoneScript phoneScript)
    : script(std::move(phoneScript)), state(std::make_shared<State>(executor, script, record, board))
{
}

std::shared_ptr<bridge::HidSessionServices> SimulatedHidPhone::servicesFor(bridge::RsdConnection&, const bridge::RsdPeer&,
                                                                           const std::string& rsdAddress)
{
    return std::make_shared<SimulatedServices>(state, rsdAddress);
}

void SimulatedHidPhone::dropHidConnections()
{
    for (const auto& weak : state->connections)
        if (auto hid = weak.lock())
            hid->drop();
}

bridge::RsdPeer simulatedRsdPeer(std::string udid)
{
    bridge::RsdPeer peer;
    peer.udid = std::move(udid);
    peer.productType = "iPhone15,2";
    peer.productVersion = "17.4";
    peer.services = {{kClientHidName, 49'152}, {bridge::LegacyUniversalHidServiceName, 49'153},
                     {bridge::DisplayServiceName, 49'154}, {"com.apple.coredevice.indigohid", 49'155}};
    return peer;
}

} // namespace tavrin::sim
