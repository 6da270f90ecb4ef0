#include "gate/HidPingFence.h"

#include "BridgeErrors.h"
#include "async/Race.h"

#include <algorithm>
#include <array>
#include <random>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {
namespace {

using remote::Http2Frame;
using remote::Http2FrameType;

std::array<std::uint8_t, 8> randomOpaque()
{
    std::random_device source;
    std::array<std::uint8_t, 8> opaque{};
    for (std::uint8_t& byte : opaque)
        byte = static_cast<std::uint8_t>(source());
    return opaque;
}

asio::awaitable<void> awaitAcknowledgement(remote::RemoteXpcConnection& connection, std::array<std::uint8_t, 8> opaque)
{
    for (;;) {
        const Http2Frame frame = co_await connection.readFrame();
        if (frame.type == Http2FrameType::GoAway || frame.type == Http2FrameType::RstStream)
            throw DeviceFailure(DeviceFailureKind::ConnectionFailed, "HID transport closed: " + describeHttp2Frame(frame));
        if (frame.type == Http2FrameType::Ping && (frame.flags & remote::http2_flags::Ack) != 0 &&
            std::equal(frame.payload.begin(), frame.payload.end(), opaque.begin(), opaque.end()))
            co_return;
    }
}

} // namespace

std::string describeHttp2Frame(const Http2Frame& frame)
{
    switch (frame.type) {
    case Http2FrameType::GoAway: {
        const remote::Http2GoAway goAway = remote::parseHttp2GoAway(frame);
        return "GOAWAY last_stream=" + std::to_string(goAway.lastStreamId) + " error=" + std::to_string(goAway.errorCode);
    }
    case Http2FrameType::RstStream:
        return "RST_STREAM stream=" + std::to_string(frame.streamId) +
               " error=" + std::to_string(remote::parseHttp2RstStream(frame));
    default:
        return "frame type " + std::to_string(static_cast<int>(frame.type)) + " on stream " + std::to_string(frame.streamId);
    }
}

asio::awaitable<void> hidPingFence(remote::RemoteXpcConnection& connection, std::chrono::steady_clock::duration limit)
{
    auto request = co_await connection.requestLock().lock();
    const std::array<std::uint8_t, 8> opaque = randomOpaque();
    co_await with_timeout(connection.writeFrame(remote::http2Ping(opaque, false)), limit);
    co_await with_timeout(awaitAcknowledgement(connection, opaque), limit);
}

} // namespace bridge
