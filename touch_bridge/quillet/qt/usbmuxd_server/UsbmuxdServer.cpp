#include "qt/usbmuxd_server/UsbmuxdServer.h"

#include "qt/usbmuxd_server/BlockingCall.h"

#include "async/Cancellation.h"

#include "BridgeLog.h"

#include "platform/tcp_table.h"
#include "transport/UsbmuxFrame.h"

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace quillet {

using asio::ip::tcp;
using plist::Value;
using namespace asio::experimental::awaitable_operators;

struct UsbmuxdServer::Client {
    explicit Client(tcp::socket socket) : socket(std::move(socket)) {}
    tcp::socket socket;
    std::string name;
};

namespace {

Value dictionary(std::initializer_list<std::pair<const std::string, Value>> entries)
{
    return Value(Value::DictionaryType(entries));
}

Value result(int number)
{
    return dictionary({{"MessageType", Value("Result")}, {"Number", Value(number)}});
}

std::string withoutDashes(std::string text)
{
    std::erase(text, '-');
    return text;
}

std::string endpointText(const tcp::endpoint& endpoint)
{
    return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

class ClientFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

UsbmuxdServer::UsbmuxdServer(asio::any_io_executor executor, std::shared_ptr<MuxDevice> mux, std::string serial,
                             UsbmuxdServerSettings settings)
    : executor_(executor), mux_(std::move(mux)), serial_(std::move(serial)), settings_(std::move(settings)),
      pairRecords_(settings_.pairRecordFolder, serial_), buid_(pairRecords_.readBuid()), acceptor_(executor),
      tasks_(executor)
{
}

asio::awaitable<std::uint16_t> UsbmuxdServer::start()
{
    const auto address = asio::ip::make_address(settings_.host);
    const auto listen = [&](std::uint16_t port) {
        tcp::acceptor acceptor(executor_);
        const tcp::endpoint endpoint(address, port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        return acceptor;
    };
    try {
        acceptor_ = listen(settings_.port);
    } catch (const std::system_error& error) {
        if (settings_.port == 0)
            throw;
        bridge::log::warning(fmt::format("端口 {} 被占用（{}），改用系统分配的空闲端口", settings_.port, error.what()));
        acceptor_ = listen(0);
    }
    port_ = acceptor_.local_endpoint().port();
    bridge::log::info(fmt::format("usbmuxd server listening on {}:{} for device {}", settings_.host, port_, serial_));
    tasks_.spawn(acceptLoop());
    co_return port_;
}

std::string UsbmuxdServer::address() const
{
    return fmt::format("{}:{}", settings_.host, port_);
}

asio::awaitable<void> UsbmuxdServer::stop()
{
    std::error_code ignored;
    acceptor_.close(ignored);
    for (const auto& client : clients_)
        client->socket.close(ignored);
    co_await tasks_.close();
}

bool UsbmuxdServer::servedUser(const tcp::socket& socket) const
{
    std::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    const tcp::endpoint local = socket.local_endpoint(error);
    if (error)
        return false;
    const auto family = peer.address().is_v4() ? platform::net::IpFamily::V4 : platform::net::IpFamily::V6;
    const auto owner = platform::net::tcpSocketOwner(family, peer.address().to_string(), peer.port(),
                                                     local.address().to_string(), local.port());
    const std::uint32_t served = settings_.servedUser.value_or(platform::net::effectiveUserId());
    if (owner && *owner == served)
        return true;
    bridge::log::warning(fmt::format("usbmuxd: refused client {} of user {}", endpointText(peer),
                                     owner ? std::to_string(*owner) : std::string("unknown")));
    return false;
}

asio::awaitable<void> UsbmuxdServer::acceptLoop()
{
    for (;;) {
        tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
        if (!servedUser(socket)) {
            std::error_code ignored;
            socket.close(ignored);
            continue;
        }
        auto client = std::make_shared<Client>(std::move(socket));
        std::error_code error;
        client->name = endpointText(client->socket.remote_endpoint(error));
        clients_.push_back(client);
        tasks_.spawn(serve(client));
    }
}

asio::awaitable<void> UsbmuxdServer::reply(Client& client, std::uint32_t tag, const Value& body)
{
    const std::string frame = transport::encodeUsbmuxFrame(VERSION_PLIST, MSG_PLIST, tag, plist::serialize(body));
    co_await asio::async_write(client.socket, asio::buffer(frame), asio::use_awaitable);
}

Value UsbmuxdServer::deviceEntry() const
{
    const Value properties = dictionary({{"ConnectionSpeed", Value(std::int64_t{480000000})},
                                         {"ConnectionType", Value("USB")},
                                         {"DeviceID", Value(settings_.deviceId)},
                                         {"LocationID", Value(0)},
                                         {"ProductID", Value(settings_.productId)},
                                         {"SerialNumber", Value(serial_)},
                                         {"USBSerialNumber", Value(withoutDashes(serial_))}});
    return dictionary({{"DeviceID", Value(settings_.deviceId)}, {"MessageType", Value("Attached")}, {"Properties", properties}});
}

asio::awaitable<void> UsbmuxdServer::serve(std::shared_ptr<Client> client)
{
    try {
        for (;;) {
            std::string header(transport::UsbmuxHeaderSize, '\0');
            std::error_code error;
            co_await asio::async_read(client->socket, asio::buffer(header), asio::redirect_error(asio::use_awaitable, error));
            if (error == asio::error::eof || error == asio::error::connection_reset)
                break;
            if (error)
                throw std::system_error(error);
            const transport::UsbmuxHeader fields = transport::decodeUsbmuxHeader(header);
            if (fields.length < transport::UsbmuxHeaderSize || fields.length > kMaxUsbmuxdFrame)
                throw ClientFailure(fmt::format("bad usbmuxd frame length {}", fields.length));
            std::string body(fields.length - transport::UsbmuxHeaderSize, '\0');
            co_await asio::async_read(client->socket, asio::buffer(body), asio::redirect_error(asio::use_awaitable, error));
            if (error == asio::error::eof || error == asio::error::connection_reset)
                break;
            if (error)
                throw std::system_error(error);
            if (fields.kind != MSG_PLIST)
                throw ClientFailure(fmt::format("unsupported usbmuxd message type {} (binary protocol not implemented)",
                                                fields.kind));
            if (!co_await answer(*client, fields.tag, plist::parseAny(body)))
                break;
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!bridge::isCancellation(failure)) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                bridge::log::warning(fmt::format("usbmuxd client {} failed: {}", client->name, error.what()));
            }
        }
    }
    std::error_code ignored;
    client->socket.close(ignored);
    clients_.remove(client);
}

std::vector<Value> UsbmuxdServer::commandReplies(const std::string& type, const Value& request, const std::string& client)
{
    const auto text = [&](const char* key) {
        const Value* value = request.find(key);
        return value && value->kind() == Value::String ? value->text() : std::string();
    };
    if (type == "ReadBUID")
        return {dictionary({{"BUID", Value(buid_)}})};
    if (type == "ListDevices")
        return {dictionary({{"DeviceList", Value(Value::ArrayType{deviceEntry()})}})};
    if (type == "Listen")
        return {result(RESULT_OK), deviceEntry()};
    if (type == "ReadPairRecord") {
        const auto record = pairRecords_.read(text("PairRecordID"));
        return {record ? dictionary({{"PairRecordData", *record}}) : result(RESULT_BADDEV)};
    }
    if (type == "SavePairRecord") {
        const Value* data = request.find("PairRecordData");
        const bool saved = data && pairRecords_.save(text("PairRecordID"), *data);
        return {result(saved ? RESULT_OK : RESULT_BADDEV)};
    }
    if (type == "DeletePairRecord")
        return {result(pairRecords_.remove(text("PairRecordID")) ? RESULT_OK : RESULT_BADDEV)};
    bridge::log::warning(fmt::format("usbmuxd: unsupported message {} from {}", type, client));
    return {result(RESULT_BADCOMMAND)};
}

asio::awaitable<bool> UsbmuxdServer::answer(Client& client, std::uint32_t tag, const Value& request)
{
    const Value* typeValue = request.find("MessageType");
    const std::string type = typeValue ? typeValue->textOr("") : std::string();
    if (type == "Connect") {
        co_await connect(client, tag, request);
        co_return false;
    }
    const std::vector<Value> replies = commandReplies(type, request, client.name);
    for (const Value& body : replies)
        co_await reply(client, tag, body);
    co_return true;
}

namespace {

// Completes when the client closed its end (or the socket was closed under it); waits on
// without end when the client sent more bytes instead, which the bridge reads later.
asio::awaitable<void> clientGone(tcp::socket& socket)
{
    std::error_code error;
    co_await socket.async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, error));
    if (!error) {
        char probe = 0;
        const std::size_t peeked = socket.receive(asio::buffer(&probe, 1), tcp::socket::message_peek, error);
        if (!error && peeked > 0) {
            asio::steady_timer never(socket.get_executor(), asio::steady_timer::time_point::max());
            co_await never.async_wait(asio::use_awaitable);
        }
    }
}

} // namespace

asio::awaitable<void> UsbmuxdServer::connect(Client& client, std::uint32_t tag, const Value& request)
{
    const Value* idValue = request.find("DeviceID");
    const Value* portValue = request.find("PortNumber");
    const std::int64_t deviceId = idValue ? idValue->integerOr(-1) : -1;
    const std::int64_t wirePort = portValue ? portValue->integerOr(0) : 0;
    // The port travels in network byte order inside a little-endian number.
    const auto port = static_cast<std::uint16_t>(((wirePort & 0xFF) << 8) | ((wirePort >> 8) & 0xFF));
    if (deviceId != settings_.deviceId) {
        co_await reply(client, tag, result(RESULT_BADDEV));
        co_return;
    }
    const auto mux = mux_;
    // The attempt never fails as a task, so that waiting for it or for the client's end stops
    // at whichever comes first.
    auto attempt = [mux, port]() -> asio::awaitable<std::pair<std::shared_ptr<MuxConnection>, std::exception_ptr>> {
        try {
            auto opening = blockingCall([mux, port] { return mux->connect(port); },
                                        [](std::shared_ptr<MuxConnection>& late) {
                                            if (late)
                                                late->close();
                                        });
            std::shared_ptr<MuxConnection> opened = co_await std::move(opening);
            co_return std::make_pair(std::move(opened), std::exception_ptr());
        } catch (...) {
            if (bridge::isCancellation(std::current_exception()))
                throw;
            co_return std::make_pair(std::shared_ptr<MuxConnection>(), std::current_exception());
        }
    };
    // Named first, outside the co_await expression (GCC 12 destroys temporaries there twice).
    auto attempting = attempt();
    auto watching = clientGone(client.socket);
    auto outcome = co_await (std::move(attempting) || std::move(watching));
    if (outcome.index() == 1)
        co_return;
    std::shared_ptr<MuxConnection> connection = std::get<0>(outcome).first;
    if (const std::exception_ptr failure = std::get<0>(outcome).second) {
        std::string message;
        bool refused = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ConnectionRefused&) {
            refused = true;
        } catch (const MuxError& error) {
            message = error.what();
        }
        if (!refused)
            bridge::log::error(fmt::format("usbmux connect to port {} failed: {}", port, message));
        co_await reply(client, tag, result(refused ? RESULT_CONNREFUSED : RESULT_BADDEV));
        co_return;
    }
    try {
        co_await reply(client, tag, result(RESULT_OK));
    } catch (...) {
        connection->close();
        throw;
    }
    bridge::log::info(fmt::format("usbmuxd: bridged client to device port {} (sport {})", port, connection->sport()));
    co_await relay(client, connection);
}

asio::awaitable<void> UsbmuxdServer::relay(Client& client, std::shared_ptr<MuxConnection> connection)
{
    const std::uint16_t sport = connection->sport();
    const std::uint16_t dport = connection->dport();
    const auto poll = std::chrono::duration_cast<MuxLimits::Duration>(settings_.bridgeReceivePoll);
    auto socketToPhone = [&]() -> asio::awaitable<std::string> {
        std::vector<std::uint8_t> buffer(65536);
        try {
            for (;;) {
                std::error_code error;
                const std::size_t count = co_await client.socket.async_read_some(
                    asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
                if (error == asio::error::eof)
                    co_return fmt::format("bridge sport={}→{}: client closed socket", sport, dport);
                if (error)
                    throw std::system_error(error);
                // Built outside the co_await expression: GCC 12 destroys temporaries there twice.
                auto chunk = std::make_shared<Bytes>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
                auto sending = blockingCall([connection, chunk] { connection->send(*chunk); });
                co_await std::move(sending);
            }
        } catch (const std::exception& error) {
            if (bridge::isCancellation(std::current_exception()))
                throw;
            co_return fmt::format("bridge sport={}→{} sock→usb ended: {}", sport, dport, error.what());
        }
    };
    auto phoneToSocket = [&]() -> asio::awaitable<std::string> {
        try {
            for (;;) {
                auto receiving = blockingCall([connection, poll] { return connection->recv(65536, poll); });
                const Bytes data = co_await std::move(receiving);
                if (data.empty()) {
                    if (connection->closed()) {
                        const std::string reason = connection->close_reason();
                        co_return fmt::format("bridge sport={}→{}: mux connection closed ({}), rx {} B tx {} B", sport,
                                              dport, reason.empty() ? "no reason" : reason, connection->bytes_rx(),
                                              connection->bytes_tx());
                    }
                    continue;
                }
                co_await asio::async_write(client.socket, asio::buffer(data), asio::use_awaitable);
            }
        } catch (const std::exception& error) {
            if (bridge::isCancellation(std::current_exception()))
                throw;
            co_return fmt::format("bridge sport={}→{} usb→sock ended: {}", sport, dport, error.what());
        }
    };
    try {
        auto upstream = socketToPhone();
        auto downstream = phoneToSocket();
        const auto ended = co_await (std::move(upstream) || std::move(downstream));
        bridge::log::info(ended.index() == 0 ? std::get<0>(ended) : std::get<1>(ended));
    } catch (...) {
        connection->close();
        throw;
    }
    connection->close();
}

} // namespace quillet
