#include "sim/hid/RecordingHid.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tavrin::sim {
namespace {

HidCall call(HidCall::Kind kind, std::uint64_t target = 0, std::vector<std::uint8_t> bytes = {},
             std::optional<std::uint64_t> stamp = std::nullopt)
{
    HidCall made;
    made.kind = kind;
    made.target = target;
    made.bytes = std::move(bytes);
    made.stamp = stamp;
    return made;
}

} // namespace

asio::awaitable<void> RecordingUniversalHid::pass()
{
    if (delay != std::chrono::steady_clock::duration{}) {
        asio::steady_timer timer(co_await asio::this_coro::executor, delay);
        co_await timer.async_wait(asio::use_awaitable);
    }
    if (failures > 0) {
        --failures;
        throw bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionFailed, "HID write failed");
    }
}

asio::awaitable<void> RecordingUniversalHid::close()
{
    calls_.push_back(call(HidCall::Close));
    co_return;
}

asio::awaitable<void> RecordingUniversalHid::sendReport(std::uint64_t surface, std::vector<std::uint8_t> report)
{
    calls_.push_back(call(HidCall::Report, surface, std::move(report)));
    co_await pass();
}

asio::awaitable<std::uint64_t> RecordingUniversalHid::createKeyboard(std::string product, std::string manufacturer)
{
    HidCall made = call(HidCall::CreateKeyboard);
    made.product = std::move(product);
    made.manufacturer = std::move(manufacturer);
    calls_.push_back(std::move(made));
    co_await pass();
    co_return createdKeyboard;
}

asio::awaitable<void> RecordingUniversalHid::sendKeyboard(std::uint64_t service, std::vector<std::uint8_t> usages,
                                                          std::optional<std::uint64_t> stamp)
{
    calls_.push_back(call(HidCall::Keyboard, service, std::move(usages), stamp));
    co_await pass();
}

std::vector<HidCall> RecordingUniversalHid::reports() const
{
    std::vector<HidCall> result;
    for (const HidCall& made : calls_)
        if (made.kind == HidCall::Report)
            result.push_back(made);
    return result;
}

asio::awaitable<void> RecordingIndigo::close()
{
    calls_.push_back(call(HidCall::Close));
    co_return;
}

asio::awaitable<void> RecordingIndigo::open()
{
    calls_.push_back(call(HidCall::IndigoOpen));
    if (failOpen)
        throw bridge::DeviceFailure(bridge::DeviceFailureKind::InvalidService, "no such service");
    co_return;
}

asio::awaitable<void> RecordingIndigo::sendButton(std::uint32_t usagePage, std::uint32_t usageCode, int state)
{
    HidCall made = call(HidCall::Button);
    made.usagePage = usagePage;
    made.usageCode = usageCode;
    made.state = state;
    calls_.push_back(std::move(made));
    co_return;
}

RecordingHidHost::RecordingHidHost() : hid(std::make_shared<RecordingUniversalHid>(calls)) {}

std::shared_ptr<bridge::IndigoHidService> RecordingHidHost::makeIndigo()
{
    ++indigosMade;
    auto indigo = std::make_shared<RecordingIndigo>(calls);
    indigo->failOpen = indigoFailsOpen;
    return indigo;
}

asio::awaitable<void> RecordingHidHost::closeRemoteService(std::shared_ptr<bridge::RemoteService> service,
                                                           std::string stage)
{
    closedStages.push_back(std::move(stage));
    co_await service->close();
}

asio::awaitable<void> RecordingHidHost::checkMediaAuth()
{
    if (mediaChecksLeft) {
        if (*mediaChecksLeft == 0)
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::MediaStreamLost,
                                        "Media authentication stream stopped delivering packets.");
        --*mediaChecksLeft;
    }
    co_return;
}

asio::awaitable<void> RecordingHidHost::emit(const nlohmann::ordered_json& event)
{
    events.push_back(event);
    co_return;
}

} // namespace tavrin::sim
