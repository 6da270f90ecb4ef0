#include "remote/RemoteXpcConnection.h"

#include "BridgeErrors.h"

#include <asio/this_coro.hpp>

#include <algorithm>
#include <string>

// GCC 12 takes the frames of coroutines for a mismatched new and delete, though asio allocates
// and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::remote {
namespace {

constexpr std::size_t kReadChunk = 65536;
// What we let the peer send before it hears from us: the opening's stream and connection windows.
constexpr std::uint32_t kReceiveWindow = kRemoteXpcInitialWindow;
// A window update goes out once half of the window was used.
constexpr std::uint32_t kWindowUpdateThreshold = kReceiveWindow / 2;
// Windows may not grow past this (RFC 9113, 6.9.1).
constexpr std::int64_t kMaxWindow = 0x7FFFFFFF;

std::span<const std::uint8_t> asBytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

RemoteXpcConnection::RemoteXpcConnection(std::unique_ptr<services::ServiceConnection> stream)
    : stream_(std::move(stream)), requestLock_(stream_->executor()), writeLock_(stream_->executor()),
      readLock_(stream_->executor()), sendLock_(stream_->executor())
{
}

RemoteXpcConnection::~RemoteXpcConnection() = default;

RemoteXpcConnection::Stream& RemoteXpcConnection::streamState(std::uint32_t id)
{
    auto [entry, added] = streams_.try_emplace(id);
    if (added)
        entry->second.sendWindow = peerInitialWindow_;
    return entry->second;
}

asio::awaitable<void> RemoteXpcConnection::open()
{
    const std::vector<std::uint8_t> opening = remoteXpcClientOpening();
    // The channels' first messages count against the peer's windows like any DATA.
    Http2FrameReader frames;
    frames.feed(std::span(opening).subspan(kHttp2PrefaceSize));
    while (auto frame = frames.next()) {
        if (frame->type == Http2FrameType::Data) {
            connectionSendWindow_ -= static_cast<std::int64_t>(frame->payload.size());
            streamState(frame->streamId).sendWindow -= static_cast<std::int64_t>(frame->payload.size());
        }
    }
    auto guard = co_await writeLock_.lock();
    co_await stream_->send(std::string_view(reinterpret_cast<const char*>(opening.data()), opening.size()));
}

asio::awaitable<void> RemoteXpcConnection::writeFrame(const Http2Frame& frame)
{
    std::vector<std::uint8_t> bytes;
    appendHttp2Frame(bytes, frame);
    auto guard = co_await writeLock_.lock();
    co_await stream_->send(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

asio::awaitable<Http2Frame> RemoteXpcConnection::nextFrame()
{
    for (;;) {
        if (auto frame = reader_.next())
            co_return std::move(*frame);
        if (peerEnded_)
            throw DeviceFailure(DeviceFailureKind::ConnectionTerminated, "the RemoteXPC connection was closed by the phone");
        std::string bytes;
        try {
            bytes = co_await stream_->receiveSome(kReadChunk);
        } catch (const DeviceFailure& failure) {
            if (failure.kind() == DeviceFailureKind::ConnectionTerminated)
                peerEnded_ = true;
            throw;
        }
        reader_.feed(asBytes(bytes));
    }
}

asio::awaitable<Http2Frame> RemoteXpcConnection::readFrame()
{
    auto guard = co_await readLock_.lock();
    Http2Frame frame = co_await nextFrame();
    co_await handle(frame);
    co_return frame;
}

asio::awaitable<void> RemoteXpcConnection::consumed(std::uint32_t streamId, std::size_t bytes)
{
    if (bytes == 0)
        co_return;
    connectionUnacknowledged_ += static_cast<std::uint32_t>(bytes);
    Stream& stream = streamState(streamId);
    stream.unacknowledged += static_cast<std::uint32_t>(bytes);
    if (connectionUnacknowledged_ >= kWindowUpdateThreshold) {
        const std::uint32_t increment = connectionUnacknowledged_;
        connectionUnacknowledged_ = 0;
        co_await writeFrame(http2WindowUpdate(0, increment));
    }
    if (stream.unacknowledged >= kWindowUpdateThreshold && !stream.ended && !stream.reset) {
        const std::uint32_t increment = stream.unacknowledged;
        stream.unacknowledged = 0;
        co_await writeFrame(http2WindowUpdate(streamId, increment));
    }
}

asio::awaitable<void> RemoteXpcConnection::handle(const Http2Frame& frame)
{
    switch (frame.type) {
    case Http2FrameType::Settings: {
        if ((frame.flags & http2_flags::Ack) != 0)
            break;
        for (const auto& [id, value] : parseHttp2Settings(frame)) {
            if (id == http2_settings::InitialWindowSize) {
                if (value > kMaxWindow)
                    throw BridgeFailure("Http2ProtocolError", "the phone's initial window is too large");
                const std::int64_t delta = static_cast<std::int64_t>(value) - peerInitialWindow_;
                for (auto& [streamId, stream] : streams_)
                    stream.sendWindow += delta;
                peerInitialWindow_ = value;
            }
        }
        co_await writeFrame(http2SettingsAck());
        break;
    }
    case Http2FrameType::Ping: {
        const std::vector<std::uint8_t> opaque = parseHttp2Ping(frame);
        std::array<std::uint8_t, 8> bytes{};
        std::copy(opaque.begin(), opaque.end(), bytes.begin());
        if ((frame.flags & http2_flags::Ack) != 0)
            lastPingAck_ = bytes;
        else
            co_await writeFrame(http2Ping(bytes, true));
        break;
    }
    case Http2FrameType::WindowUpdate: {
        const std::uint32_t increment = parseHttp2WindowUpdate(frame);
        std::int64_t& window = frame.streamId == 0 ? connectionSendWindow_ : streamState(frame.streamId).sendWindow;
        if (window + increment > kMaxWindow)
            throw BridgeFailure("Http2ProtocolError", "the phone's window update overflows the window");
        window += increment;
        break;
    }
    case Http2FrameType::Data: {
        if (frame.streamId == 0)
            throw BridgeFailure("Http2ProtocolError", "DATA on stream 0");
        Stream& stream = streamState(frame.streamId);
        stream.reader.feed(http2DataBytes(frame));
        while (auto message = stream.reader.next())
            stream.messages.push_back(std::move(*message));
        if ((frame.flags & http2_flags::EndStream) != 0)
            stream.ended = true;
        co_await consumed(frame.streamId, frame.payload.size());
        break;
    }
    case Http2FrameType::Headers:
        if ((frame.flags & http2_flags::EndStream) != 0)
            streamState(frame.streamId).ended = true;
        break;
    case Http2FrameType::RstStream:
        parseHttp2RstStream(frame);
        streamState(frame.streamId).reset = true;
        break;
    case Http2FrameType::GoAway:
        goAway_ = parseHttp2GoAway(frame);
        break;
    default:
        // Header blocks travel opaque; priorities mean nothing to a single client.
        break;
    }
}

void RemoteXpcConnection::checkAlive(std::uint32_t streamId)
{
    if (streamId != 0) {
        const Stream& stream = streamState(streamId);
        if (stream.reset)
            throw BridgeFailure("Http2ProtocolError", "the phone reset stream " + std::to_string(streamId));
        if (stream.ended)
            throw DeviceFailure(DeviceFailureKind::ConnectionTerminated,
                                "the phone ended stream " + std::to_string(streamId));
    }
    if (goAway_)
        throw DeviceFailure(DeviceFailureKind::ConnectionTerminated,
                            "the phone sent GOAWAY (error " + std::to_string(goAway_->errorCode) + ")");
}

asio::awaitable<void> RemoteXpcConnection::send(const XpcMessage& message, std::uint32_t streamId)
{
    const std::vector<std::uint8_t> bytes = encodeXpcMessage(message);
    auto sending = co_await sendLock_.lock();
    co_await sendData(streamId, bytes);
}

asio::awaitable<void> RemoteXpcConnection::sendFile(std::uint32_t streamId, std::uint64_t transferId,
                                                    std::span<const std::uint8_t> bytes)
{
    const XpcMessage offer{xpc_flags::AlwaysSet | xpc_flags::FileTxStreamRequest, transferId, std::nullopt};
    const std::vector<std::uint8_t> opening = encodeXpcMessage(offer);
    auto sending = co_await sendLock_.lock();
    co_await writeFrame(http2Headers(streamId, {}, http2_flags::EndHeaders));
    co_await sendData(streamId, opening);
    co_await sendData(streamId, bytes);
    co_await writeFrame(http2Data(streamId, {}, true));
}

asio::awaitable<void> RemoteXpcConnection::sendData(std::uint32_t streamId, std::span<const std::uint8_t> bytes)
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        checkAlive(streamId);
        Stream& stream = streamState(streamId);
        const std::int64_t window = std::min(connectionSendWindow_, stream.sendWindow);
        if (window <= 0) {
            // Waits for the peer's window update; whatever else arrives is handled meanwhile.
            co_await readFrame();
            continue;
        }
        const std::size_t size = std::min({bytes.size() - offset, peerMaxFrame_, static_cast<std::size_t>(window)});
        connectionSendWindow_ -= static_cast<std::int64_t>(size);
        stream.sendWindow -= static_cast<std::int64_t>(size);
        offset += size;
        co_await writeFrame(http2Data(streamId, bytes.subspan(offset - size, size), false));
    }
}

asio::awaitable<XpcMessage> RemoteXpcConnection::receive(std::uint32_t streamId)
{
    for (;;) {
        Stream& stream = streamState(streamId);
        if (!stream.messages.empty()) {
            XpcMessage message = std::move(stream.messages.front());
            stream.messages.pop_front();
            co_return message;
        }
        checkAlive(streamId);
        co_await readFrame();
    }
}

asio::awaitable<XpcMessage> RemoteXpcConnection::receiveBody(std::uint32_t streamId)
{
    for (;;) {
        XpcMessage message = co_await receive(streamId);
        if (message.body)
            co_return message;
    }
}

asio::awaitable<void> RemoteXpcConnection::ping(std::array<std::uint8_t, 8> opaque)
{
    lastPingAck_.reset();
    co_await writeFrame(http2Ping(opaque, false));
    while (lastPingAck_ != opaque) {
        checkAlive(0);
        co_await readFrame();
    }
}

asio::awaitable<void> RemoteXpcConnection::close()
{
    try {
        if (!peerEnded_)
            co_await writeFrame(http2GoAway(0, 0));
    } catch (const DeviceFailure&) {
        // The phone went first; the stream is closed below all the same.
    }
    co_await stream_->close();
}

void RemoteXpcConnection::abort()
{
    stream_->abort();
}

} // namespace bridge::remote
