#include "services/UsbmuxdConnection.h"

#include "BridgeErrors.h"

#include "device/Base64.h"
#include "platform/environment.h"
#include "transport/UsbmuxEndpoint.h"
#include "transport/UsbmuxFrame.h"

#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <arpa/inet.h>

namespace bridge::services {
namespace {

using plist::Value;

[[noreturn]] void protocolFailure(const std::string& message)
{
    throw DeviceFailure(DeviceFailureKind::MuxProtocol, message);
}

asio::generic::stream_protocol::endpoint daemonEndpoint(const platform::socket::Endpoint& endpoint)
{
    if (endpoint.kind == platform::socket::Endpoint::Kind::Unix)
        return asio::local::stream_protocol::endpoint(endpoint.path);
    return asio::ip::tcp::endpoint(asio::ip::address_v4(endpoint.ipv4Address), endpoint.port);
}

std::string describe(const platform::socket::Endpoint& endpoint)
{
    return endpoint.kind == platform::socket::Endpoint::Kind::Unix ? endpoint.path : endpoint.describe();
}

asio::awaitable<std::string> readExactly(StreamSocket& socket, std::size_t count)
{
    std::string bytes(count, '\0');
    try {
        co_await asio::async_read(socket, asio::buffer(bytes), asio::use_awaitable);
    } catch (const std::system_error& error) {
        if (error.code() == asio::error::eof)
            throw DeviceFailure(DeviceFailureKind::ConnectionTerminated, "usbmux closed the connection",
                                std::current_exception());
        throw;
    }
    co_return bytes;
}

// Built outside the coroutines: GCC 12 cannot keep a braced list's array in a coroutine frame.
Value message(std::string type, Value::DictionaryType fields = {})
{
    fields.insert_or_assign(std::string("MessageType"), Value(std::move(type)));
    return Value(std::move(fields));
}

Value::DictionaryType field(Value::DictionaryType fields, std::string key, Value value)
{
    fields.insert_or_assign(std::move(key), std::move(value));
    return fields;
}

Value::DictionaryType deviceField(std::uint32_t deviceId)
{
    return field({}, "DeviceID", Value(static_cast<std::int64_t>(deviceId)));
}

} // namespace

std::optional<std::int64_t> usbmuxResultNumber(const Value& reply)
{
    const Value* number = reply.find("Number");
    if (number == nullptr || number->kind() != Value::Integer)
        return std::nullopt;
    return number->integer();
}

plist::Value readUsbmuxReply(std::string_view frame, std::uint32_t expectedTag)
{
    try {
        if (frame.size() >= transport::UsbmuxHeaderSize
            && transport::decodeUsbmuxHeader(frame).tag != expectedTag)
            protocolFailure("usbmux reply carries another tag");
        Value reply = transport::parseUsbmuxReplyFrame(frame);
        if (reply.kind() != Value::Dictionary)
            protocolFailure("usbmux reply is not a dictionary");
        return reply;
    } catch (const DeviceFailure&) {
        throw;
    } catch (const std::exception& error) {
        protocolFailure(error.what());
    }
}

asio::awaitable<std::unique_ptr<UsbmuxdConnection>> UsbmuxdConnection::open()
{
    const auto variable = platform::env::get(transport::UsbmuxdSocketAddressVariable);
    const platform::socket::Endpoint endpoint = variable && !variable->empty()
        ? transport::parseUsbmuxdSocketAddress(*variable)
        : platform::socket::Endpoint::unixPath(std::string(transport::DefaultUsbmuxdSocketPath));
    if (endpoint.kind == platform::socket::Endpoint::Kind::Invalid)
        throw DeviceFailure(DeviceFailureKind::UsbmuxUnavailable,
                            "USBMUXD_SOCKET_ADDRESS names no usbmux endpoint: " + *variable);
    const auto target = daemonEndpoint(endpoint);
    StreamSocket socket(co_await asio::this_coro::executor);
    try {
        socket.open(target.protocol());
        co_await socket.async_connect(target, asio::use_awaitable);
    } catch (const std::system_error& error) {
        if (error.code() == asio::error::operation_aborted)
            throw;
        throw DeviceFailure(DeviceFailureKind::UsbmuxUnavailable,
                            "usbmux is not reachable at " + describe(endpoint) + ": " + error.code().message(),
                            std::current_exception());
    }
    co_return std::make_unique<UsbmuxdConnection>(std::move(socket));
}

asio::awaitable<Value> UsbmuxdConnection::exchange(Value request)
{
    const Value* type = request.find("MessageType");
    Value message = transport::usbmuxRequest(type == nullptr ? "" : type->textOr(""));
    for (auto& [key, value] : request.dictionary())
        message.dictionary().insert_or_assign(key, value);
    const std::uint32_t tag = nextTag_++;
    const std::string frame = transport::encodeUsbmuxFrame(transport::UsbmuxVersion, transport::UsbmuxPlistMessage,
                                                           tag, plist::serialize(message));
    co_await asio::async_write(socket_, asio::buffer(frame), asio::use_awaitable);
    std::string reply = co_await readExactly(socket_, transport::UsbmuxHeaderSize);
    std::size_t bodyLength = 0;
    try {
        bodyLength = transport::checkUsbmuxReplyHeader(transport::decodeUsbmuxHeader(reply));
    } catch (const std::exception& error) {
        protocolFailure(error.what());
    }
    reply += co_await readExactly(socket_, bodyLength);
    co_return readUsbmuxReply(reply, tag);
}

asio::awaitable<std::vector<transport::UsbmuxDevice>> UsbmuxdConnection::listDevices()
{
    const Value reply = co_await exchange(message("ListDevices"));
    try {
        co_return transport::usbmuxDevicesFromReply(reply);
    } catch (const std::exception& error) {
        protocolFailure(error.what());
    }
}

asio::awaitable<std::optional<std::string>> UsbmuxdConnection::readBuid()
{
    const Value reply = co_await exchange(message("ReadBUID"));
    const Value* buid = reply.find("BUID");
    if (buid == nullptr || buid->kind() != Value::String)
        co_return std::nullopt;
    co_return buid->text();
}

asio::awaitable<std::optional<Value>> UsbmuxdConnection::readPairRecord(const std::string& identifier)
{
    const Value reply = co_await exchange(message("ReadPairRecord", field({}, "PairRecordID", Value(identifier))));
    if (!transport::usbmuxPairRecordPresent(reply))
        co_return std::nullopt;
    const auto document = plist::decodeBase64(reply.find("PairRecordData")->text());
    if (!document)
        co_return std::nullopt;
    try {
        co_return plist::parseAny(*document);
    } catch (const plist::ParseError&) {
        co_return std::nullopt;
    }
}

asio::awaitable<void> UsbmuxdConnection::savePairRecord(const std::string& identifier, std::uint32_t deviceId,
                                                        const Value& record)
{
    const Value reply = co_await exchange(message(
        "SavePairRecord",
        field(field(deviceField(deviceId), "PairRecordData", Value::data(plist::encodeBase64(plist::serialize(record)))),
              "PairRecordID", Value(identifier))));
    if (usbmuxResultNumber(reply).value_or(-1) != 0)
        throw DeviceFailure(DeviceFailureKind::MuxProtocol, "usbmux did not save the pair record");
}

asio::awaitable<std::unique_ptr<ServiceConnection>> UsbmuxdConnection::connect(std::uint32_t deviceId,
                                                                              std::uint16_t port)
{
    const Value reply = co_await exchange(
        message("Connect", field(deviceField(deviceId), "PortNumber", Value(static_cast<std::int64_t>(htons(port))))));
    const auto number = usbmuxResultNumber(reply);
    if (!number)
        protocolFailure("usbmux Connect reply has no result");
    switch (*number) {
    case 0: break;
    case 2: throw DeviceFailure(DeviceFailureKind::BadDevice, "usbmux does not know device " + std::to_string(deviceId));
    case 3:
        throw DeviceFailure(DeviceFailureKind::ConnectionFailed,
                            "the phone refused a connection to port " + std::to_string(port));
    default: protocolFailure("usbmux Connect failed with result " + std::to_string(*number));
    }
    co_return std::make_unique<ServiceConnection>(std::move(socket_));
}

void UsbmuxdConnection::close()
{
    std::error_code ignored;
    socket_.close(ignored);
}

} // namespace bridge::services
