#pragma once
// A RemoteXPC connection on our own HTTP/2 framer, over any stream connection to a phone's
// service (in practice one the tunnel's dial plane opened). Messages go out as DATA within the
// peer's flow-control windows; what the peer sends is read frame by frame: its settings are
// acknowledged, its PINGs answered, its window updates applied, and DATA is queued per stream
// until a read asks for it. A holder of the request lock may also write and read raw frames (the
// PING fence does) without losing any DATA that arrives meanwhile. Loop thread only.
#include "async/AsyncLock.h"
#include "remote/Http2Frame.h"
#include "remote/RemoteXpcOpening.h"
#include "remote/XpcMessage.h"
#include "services/ServiceConnection.h"

#include <asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace bridge::remote {

class RemoteXpcConnection {
public:
    explicit RemoteXpcConnection(std::unique_ptr<services::ServiceConnection> stream);
    ~RemoteXpcConnection();
    RemoteXpcConnection(const RemoteXpcConnection&) = delete;
    RemoteXpcConnection& operator=(const RemoteXpcConnection&) = delete;

    // The client's opening: preface, settings, window, the root and reply channels.
    asio::awaitable<void> open();
    asio::awaitable<void> send(const XpcMessage& message, std::uint32_t stream = kRootChannel);
    // The bytes of a file that an earlier message offered for transfer under `transferId`: a
    // stream of their own (`stream`, a fresh odd id), opened by an empty header block and a
    // transfer message naming the offer, then the raw bytes and the end of the stream.
    asio::awaitable<void> sendFile(std::uint32_t stream, std::uint64_t transferId, std::span<const std::uint8_t> bytes);
    // The next message on `stream`. The peer's GOAWAY or the end of its stream is a
    // ConnectionTerminated device failure, a reset stream an Http2ProtocolError.
    asio::awaitable<XpcMessage> receive(std::uint32_t stream = kRootChannel);
    // The next message on `stream` that carries a body (the channels' empty openings skipped).
    asio::awaitable<XpcMessage> receiveBody(std::uint32_t stream = kRootChannel);

    // One request of the connection at a time; the PING fence holds it too.
    AsyncLock& requestLock() { return requestLock_; }
    // Raw frames, for a holder of the request lock. `readFrame` handles the frame as any read
    // would (DATA is queued for later reads) and hands it over as well.
    asio::awaitable<void> writeFrame(const Http2Frame& frame);
    asio::awaitable<Http2Frame> readFrame();
    // Writes a PING with `opaque` and reads until the peer acknowledges it: every write before
    // it has then been taken by the peer. The caller holds the request lock and bounds the wait.
    asio::awaitable<void> ping(std::array<std::uint8_t, 8> opaque);

    // GOAWAY, then the stream's close (may wait on the peer).
    asio::awaitable<void> close();
    // Closes the stream at once.
    void abort();

    std::int64_t sendWindow() const { return connectionSendWindow_; }
    bool goAwayReceived() const { return goAway_.has_value(); }
    services::ServiceConnection& stream() { return *stream_; }

private:
    struct Stream {
        XpcMessageReader reader;
        std::deque<XpcMessage> messages;
        std::int64_t sendWindow = 65535;
        std::uint32_t unacknowledged = 0;
        bool reset = false;
        bool ended = false;
    };

    Stream& streamState(std::uint32_t id);
    asio::awaitable<Http2Frame> nextFrame();
    asio::awaitable<void> handle(const Http2Frame& frame);
    // Writes `bytes` as DATA on `stream` within the peer's windows; the caller holds the send lock.
    asio::awaitable<void> sendData(std::uint32_t stream, std::span<const std::uint8_t> bytes);
    asio::awaitable<void> consumed(std::uint32_t streamId, std::size_t bytes);
    void checkAlive(std::uint32_t stream);

    std::unique_ptr<services::ServiceConnection> stream_;
    Http2FrameReader reader_;
    AsyncLock requestLock_;
    AsyncLock writeLock_;
    AsyncLock readLock_;
    // One message's DATA frames go out together.
    AsyncLock sendLock_;
    std::map<std::uint32_t, Stream> streams_;
    std::int64_t connectionSendWindow_ = 65535;
    std::uint32_t peerInitialWindow_ = 65535;
    std::size_t peerMaxFrame_ = kHttp2DefaultMaxFrameSize;
    std::uint32_t connectionUnacknowledged_ = 0;
    std::optional<std::array<std::uint8_t, 8>> lastPingAck_;
    std::optional<Http2GoAway> goAway_;
    bool peerEnded_ = false;
};

} // namespace bridge::remote
