#include "sim/coredevice/RemoteXpcPhone.h"

#include <nghttp2/nghttp2.h>

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>

namespace tavrin::sim {
namespace {

using bridge::remote::XpcMessage;

struct Outgoing {
    std::vector<std::uint8_t> bytes;
    std::size_t offset = 0;
};

struct Session {
    int socket = -1;
    const RemoteXpcPhoneBehaviour* behaviour = nullptr;
    RemoteXpcPhoneLog* log = nullptr;
    nghttp2_session* h2 = nullptr;
    std::map<std::int32_t, bridge::remote::XpcMessageReader> readers;
    // Streams that carry a file: its transfer id and the bytes so far.
    std::map<std::int32_t, std::pair<std::uint64_t, std::vector<std::uint8_t>>> files;
    // A message that offered files, with the number still to come, and the stream to answer on.
    struct Held {
        XpcMessage message;
        std::int32_t stream = 0;
        std::size_t awaited = 0;
    };
    std::deque<Held> held;
    // Each stream's bytes waiting for the data source; a stream with an entry has one submitted.
    std::map<std::int32_t, std::deque<Outgoing>> pending;
    bool greeted = false;
    bool ending = false;
};

void queueMessage(Session& session, std::int32_t stream, const XpcMessage& message);

std::size_t offeredFiles(const bridge::remote::XpcObject& value)
{
    using namespace bridge::remote;
    if (value.get<XpcFileTransfer>())
        return 1;
    std::size_t count = 0;
    if (const auto* dictionary = value.get<XpcDictionary>())
        for (const XpcEntry& entry : *dictionary)
            count += offeredFiles(entry.value);
    if (const auto* array = value.get<XpcArray>())
        for (const XpcObject& item : *array)
            count += offeredFiles(item);
    return count;
}

void answer(Session& session, std::int32_t stream, const XpcMessage& message)
{
    if (!session.behaviour->respond)
        return;
    if (auto reply = session.behaviour->respond(message))
        queueMessage(session, stream, *reply);
}

// A file stream ended: its file goes to the behaviour, and the messages whose files are all in
// are answered, in the order they came.
void fileEnded(Session& session, std::int32_t stream)
{
    const auto file = session.files.find(stream);
    if (file == session.files.end())
        return;
    if (session.behaviour->receivedFile)
        session.behaviour->receivedFile(file->second.first, std::move(file->second.second));
    session.files.erase(file);
    if (!session.held.empty() && session.held.front().awaited > 0)
        --session.held.front().awaited;
    while (!session.held.empty() && session.held.front().awaited == 0) {
        const Session::Held ready = std::move(session.held.front());
        session.held.pop_front();
        answer(session, ready.stream, ready.message);
    }
}

ssize_t sendBytes(nghttp2_session*, const std::uint8_t* data, std::size_t length, int, void* user)
{
    auto* session = static_cast<Session*>(user);
    const ssize_t sent = ::send(session->socket, data, length, MSG_NOSIGNAL);
    if (sent < 0)
        return errno == EAGAIN ? NGHTTP2_ERR_WOULDBLOCK : NGHTTP2_ERR_CALLBACK_FAILURE;
    return sent;
}

// The streams stay open after each message: RemoteXPC channels live as long as the connection.
ssize_t readPending(nghttp2_session*, std::int32_t stream, std::uint8_t* buffer, std::size_t length,
                    std::uint32_t* flags, nghttp2_data_source*, void* user)
{
    auto* session = static_cast<Session*>(user);
    auto& queue = session->pending[stream];
    if (queue.empty()) {
        session->pending.erase(stream);
        *flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
        return 0;
    }
    Outgoing& front = queue.front();
    const std::size_t count = std::min(length, front.bytes.size() - front.offset);
    std::memcpy(buffer, front.bytes.data() + front.offset, count);
    front.offset += count;
    if (front.offset == front.bytes.size())
        queue.pop_front();
    if (queue.empty()) {
        session->pending.erase(stream);
        *flags |= NGHTTP2_DATA_FLAG_EOF | NGHTTP2_DATA_FLAG_NO_END_STREAM;
    }
    return static_cast<ssize_t>(count);
}

void queueMessage(Session& session, std::int32_t stream, const XpcMessage& message)
{
    const bool submitted = session.pending.contains(stream);
    session.pending[stream].push_back({bridge::remote::encodeXpcMessage(message), 0});
    if (submitted)
        return;
    nghttp2_data_provider provider{};
    provider.read_callback = readPending;
    nghttp2_submit_data(session.h2, NGHTTP2_FLAG_NONE, stream, &provider);
}

int frameReceived(nghttp2_session*, const nghttp2_frame* frame, void* user)
{
    auto* session = static_cast<Session*>(user);
    switch (frame->hd.type) {
    case NGHTTP2_PING:
        if ((frame->hd.flags & NGHTTP2_FLAG_ACK) == 0)
            ++session->log->pings;
        break;
    case NGHTTP2_SETTINGS:
        if ((frame->hd.flags & NGHTTP2_FLAG_ACK) == 0)
            ++session->log->settings;
        break;
    case NGHTTP2_WINDOW_UPDATE: ++session->log->windowUpdates; break;
    case NGHTTP2_GOAWAY: ++session->log->goAways; break;
    case NGHTTP2_DATA:
        if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0)
            fileEnded(*session, frame->hd.stream_id);
        break;
    case NGHTTP2_HEADERS:
        // The root channel opened: the service greets, with a response header first as phones do.
        if (frame->hd.stream_id == 1 && !session->greeted) {
            const nghttp2_nv status{const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>(":status")),
                                    const_cast<std::uint8_t*>(reinterpret_cast<const std::uint8_t*>("200")), 7, 3,
                                    NGHTTP2_NV_FLAG_NONE};
            nghttp2_submit_headers(session->h2, NGHTTP2_FLAG_NONE, 1, nullptr, &status, 1, nullptr);
            session->greeted = true;
            for (const XpcMessage& message : session->behaviour->greeting)
                queueMessage(*session, 1, message);
        }
        break;
    default: break;
    }
    return 0;
}

int dataReceived(nghttp2_session*, std::uint8_t, std::int32_t stream, const std::uint8_t* data, std::size_t length,
                 void* user)
{
    auto* session = static_cast<Session*>(user);
    // After its transfer message, a file stream carries the file's raw bytes.
    if (const auto file = session->files.find(stream); file != session->files.end()) {
        file->second.second.insert(file->second.second.end(), data, data + length);
        return 0;
    }
    auto& reader = session->readers[stream];
    try {
        reader.feed(std::span(data, length));
        while (auto message = reader.next()) {
            ++session->log->messages;
            if ((message->flags & bridge::remote::xpc_flags::FileTxStreamRequest) != 0 && !message->body) {
                // The transfer message comes in a DATA frame of its own, before any of the file.
                if (reader.buffered() > 0)
                    throw std::runtime_error("file bytes in the transfer message's frame");
                session->files[stream] = {message->messageId, {}};
                break;
            }
            if (message->body && session->behaviour->endsConnection && session->behaviour->endsConnection(*message)) {
                session->ending = true;
                continue;
            }
            if (!message->body)
                continue;
            if (const std::size_t files = offeredFiles(*message->body); files > 0) {
                session->held.push_back({std::move(*message), stream, files});
                continue;
            }
            answer(*session, stream, *message);
        }
    } catch (const std::exception&) {
        session->log->protocolError = true;
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
}

} // namespace

std::optional<XpcMessage> echoReply(const XpcMessage& message)
{
    if ((message.flags & bridge::remote::xpc_flags::WantingReply) == 0)
        return std::nullopt;
    XpcMessage reply;
    reply.flags = bridge::remote::xpc_flags::AlwaysSet | bridge::remote::xpc_flags::Reply;
    reply.messageId = message.messageId;
    reply.body = message.body;
    return reply;
}

void serveRemoteXpc(int connection, const RemoteXpcPhoneBehaviour& behaviour, RemoteXpcPhoneLog& log)
{
    Session session;
    session.socket = connection;
    session.behaviour = &behaviour;
    session.log = &log;
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_send_callback(callbacks, sendBytes);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, frameReceived);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, dataReceived);
    nghttp2_option* options = nullptr;
    nghttp2_option_new(&options);
    // RemoteXPC opens its channels with empty header blocks, which are no HTTP requests.
    nghttp2_option_set_no_http_messaging(options, 1);
    nghttp2_session_server_new2(&session.h2, callbacks, &session, options);
    nghttp2_option_del(options);
    nghttp2_session_callbacks_del(callbacks);
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100}};
    nghttp2_submit_settings(session.h2, NGHTTP2_FLAG_NONE, settings, 1);
    nghttp2_session_send(session.h2);
    std::vector<std::uint8_t> buffer(65536);
    while (nghttp2_session_want_read(session.h2) != 0 || nghttp2_session_want_write(session.h2) != 0) {
        const ssize_t count = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        if (nghttp2_session_mem_recv(session.h2, buffer.data(), static_cast<std::size_t>(count)) < 0) {
            log.protocolError = true;
            break;
        }
        if (session.ending) {
            nghttp2_session_terminate_session(session.h2, NGHTTP2_NO_ERROR);
            nghttp2_session_send(session.h2);
            break;
        }
        if (nghttp2_session_send(session.h2) != 0)
            break;
    }
    nghttp2_session_del(session.h2);
    ::shutdown(connection, SHUT_WR);
}

} // namespace tavrin::sim
