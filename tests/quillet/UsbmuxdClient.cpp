#include "UsbmuxdClient.h"

#include <asio/connect.hpp>
#include <asio/write.hpp>

#include <poll.h>

#include <chrono>

namespace tavrin::test {

UsbmuxdClient::UsbmuxdClient(std::uint16_t port) : socket_(context_)
{
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
}

void UsbmuxdClient::send(std::uint32_t tag, const plist::Value& message)
{
    sendRaw(transport::encodeUsbmuxFrame(1, 8, tag, plist::serialize(message)));
}

void UsbmuxdClient::sendRaw(const std::string& bytes)
{
    asio::write(socket_, asio::buffer(bytes));
}

bool UsbmuxdClient::readExact(char* out, std::size_t size, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t have = 0;
    while (have < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entry{socket_.native_handle(), POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return false;
        std::error_code error;
        const std::size_t count = socket_.read_some(asio::buffer(out + have, size - have), error);
        if (error)
            return false;
        have += count;
    }
    return true;
}

std::optional<UsbmuxdReply> UsbmuxdClient::receive(int timeoutMs)
{
    std::string header(16, '\0');
    if (!readExact(header.data(), header.size(), timeoutMs))
        return std::nullopt;
    const transport::UsbmuxHeader fields = transport::decodeUsbmuxHeader(header);
    std::string body(fields.length - 16, '\0');
    if (!readExact(body.data(), body.size(), timeoutMs))
        return std::nullopt;
    return UsbmuxdReply{fields.tag, plist::parse(body)};
}

std::string UsbmuxdClient::receiveBytes(int timeoutMs)
{
    pollfd entry{socket_.native_handle(), POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0)
        return {};
    std::string out(65536, '\0');
    std::error_code error;
    const std::size_t count = socket_.read_some(asio::buffer(out), error);
    out.resize(error ? 0 : count);
    return out;
}

bool UsbmuxdClient::closedByServer(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{socket_.native_handle(), POLLIN, 0};
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        char byte = 0;
        std::error_code error;
        const std::size_t count = socket_.read_some(asio::buffer(&byte, 1), error);
        if (error || count == 0)
            return true;
    }
    return false;
}

plist::Value request(std::initializer_list<std::pair<const std::string, plist::Value>> entries)
{
    return plist::Value(plist::Value::DictionaryType(entries));
}

std::uint16_t portOf(const std::string& address)
{
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

} // namespace tavrin::test
