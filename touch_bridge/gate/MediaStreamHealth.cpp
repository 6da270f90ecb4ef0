#include "gate/MediaStreamHealth.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/Race.h"

namespace bridge {
namespace {

[[noreturn]] void fail(const char* message, std::exception_ptr cause = nullptr)
{
    throw DeviceFailure(DeviceFailureKind::MediaStreamLost, message, cause);
}

} // namespace

MediaStreamHealth::MediaStreamHealth(const asio::any_io_executor& executor, platform::Clock& clock,
                                     HidGateLimits limits)
    : packet_available(executor), clock_(clock), limits_(limits)
{
}

void MediaStreamHealth::check() const
{
    if (error)
        fail("Media authentication receiver failed.", error);
    if (readerEnded)
        fail("Media authentication receiver ended.");
    if (!last_packet_at)
        fail("Media authentication has not received any packets.");
    if (clock_.monotonicNow() - *last_packet_at >= limits_.mediaSilence)
        fail("Media authentication stream stopped delivering packets.");
}

asio::awaitable<void> MediaStreamHealth::waitForStart()
{
    bool late = false;
    try {
        co_await with_timeout(packet_available.wait(), limits_.mediaFirstPacket);
    } catch (const TimeoutError&) {
        late = true;
    }
    if (late)
        fail("Media authentication did not deliver its first packet in time.");
    check();
}

asio::awaitable<void> MediaStreamHealth::_drain_media(MediaReceiver& receiver)
{
    try {
        for (;;) {
            const std::vector<std::uint8_t> packet = co_await receiver.readPacket();
            if (packet.empty())
                throw DeviceFailure(DeviceFailureKind::ConnectionTerminated,
                                    "Media authentication receiver returned no data.");
            last_packet_at = clock_.monotonicNow();
            packet_available.set();
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        readerEnded = true;
        if (isCancellation(failure))
            throw;
        error = failure;
        packet_available.set();
    }
}

} // namespace bridge
