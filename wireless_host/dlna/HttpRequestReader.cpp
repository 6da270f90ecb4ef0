#include "HttpRequestReader.h"

#include "XmlText.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <fmt/format.h>

namespace wireless_host::dlna {
namespace sock = platform::socket;
using Clock = std::chrono::steady_clock;

namespace {

bool isRetry(int error)
{
    return error == sock::WouldBlock || error == sock::Interrupted;
}

template <typename Number>
std::optional<Number> wholeNumber(std::string_view text, int base)
{
    Number value = 0;
    if (text.empty())
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The buffer of one request: everything received so far, filled in 4096-byte receives.
class RequestBuffer {
public:
    RequestBuffer(sock::Handle socket, const std::atomic<bool>& stopping, Deadline deadline,
                  const RendererOptions& options)
        : socket_(socket), stopping_(stopping), deadline_(deadline), options_(options)
    {
    }

    // False when the peer closed, the receive failed or the deadline passed.
    bool fill()
    {
        char chunk[kReceiveSize];
        const long received = receiveWithDeadline(socket_, chunk, sizeof chunk, stopping_, deadline_, options_);
        if (received <= 0)
            return false;
        bytes.append(chunk, static_cast<std::size_t>(received));
        return true;
    }

    // As fill, but also false once more than the body limit has arrived after `start`.
    bool fillAfter(std::size_t start)
    {
        return fill() && bytes.size() - start <= kBodyLimit;
    }

    std::string bytes;

private:
    sock::Handle socket_;
    const std::atomic<bool>& stopping_;
    Deadline deadline_;
    const RendererOptions& options_;
};

bool parseHeaders(std::string_view block, HttpRequest& request)
{
    std::size_t at = 0;
    while (at < block.size()) {
        std::size_t end = block.find("\r\n", at);
        if (end == std::string_view::npos)
            end = block.size();
        const std::string_view line = block.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string name = asciiLowerCased(trimmed(line.substr(0, colon)));
        if (name.empty())
            return false;
        const std::string value(trimmed(line.substr(colon + 1)));
        const auto [existing, added] = request.headers.emplace(name, value);
        if (!added && !(name == "content-length" && existing->second == value))
            return false;
    }
    return true;
}

bool readChunkedBody(RequestBuffer& buffer, std::size_t start, std::string& body)
{
    std::size_t cursor = start;
    for (;;) {
        std::size_t lineEnd;
        while ((lineEnd = buffer.bytes.find("\r\n", cursor)) == std::string::npos) {
            if (!buffer.fillAfter(start))
                return false;
        }
        std::string_view sizeLine = std::string_view(buffer.bytes).substr(cursor, lineEnd - cursor);
        sizeLine = trimmed(sizeLine.substr(0, sizeLine.find(';')));
        const auto size = wholeNumber<std::uint64_t>(sizeLine, 16);
        if (!size || *size > kBodyLimit - body.size())
            return false;
        const std::size_t data = lineEnd + 2;
        if (*size == 0) {
            while (buffer.bytes.size() - data < 2) {
                if (!buffer.fillAfter(start))
                    return false;
            }
            if (buffer.bytes.compare(data, 2, "\r\n") != 0) {
                while (buffer.bytes.find("\r\n\r\n", data) == std::string::npos) {
                    if (!buffer.fillAfter(start))
                        return false;
                }
            }
            return true;
        }
        while (buffer.bytes.size() - data < *size + 2) {
            if (!buffer.fillAfter(start))
                return false;
        }
        body.append(buffer.bytes, data, *size);
        if (buffer.bytes.compare(data + *size, 2, "\r\n") != 0)
            return false;
        cursor = data + *size + 2;
    }
}

} // namespace

bool waitSocket(sock::Handle socket, SocketEvent event, const std::atomic<bool>& stopping, Deadline deadline,
                const RendererOptions& options)
{
    const long longest = std::max<long>(1, static_cast<long>(options.longestWait.count()));
    while (!stopping.load(std::memory_order_acquire)) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        const int timeout = static_cast<int>(std::clamp<long>(static_cast<long>(remaining), 1, longest));
        bool ready = false;
        const int error = event == SocketEvent::Readable ? sock::waitReadable(socket, timeout, ready)
                                                         : sock::waitWritable(socket, timeout, ready);
        if (error == sock::Interrupted)
            continue;
        if (error != 0)
            return false;
        if (ready)
            return true;
    }
    return false;
}

long receiveWithDeadline(sock::Handle socket, char* buffer, std::size_t size, const std::atomic<bool>& stopping,
                         Deadline deadline, const RendererOptions& options)
{
    while (!stopping.load(std::memory_order_acquire) && Clock::now() < deadline) {
        if (!waitSocket(socket, SocketEvent::Readable, stopping, deadline, options))
            return -1;
        const auto result = sock::receive(socket, buffer, size);
        if (result.bytes >= 0)
            return result.bytes;
        if (!isRetry(result.error))
            return -1;
    }
    return -1;
}

void awaitPeerClose(sock::Handle socket, const std::atomic<bool>& stopping, std::chrono::milliseconds limit,
                    const RendererOptions& options)
{
    const Deadline deadline = Clock::now() + limit;
    char buffer[512];
    while (receiveWithDeadline(socket, buffer, sizeof buffer, stopping, deadline, options) > 0) {
    }
}

bool sendAll(sock::Handle socket, std::string_view bytes, const std::atomic<bool>& stopping,
             const RendererOptions& options)
{
    const Deadline deadline = Clock::now() + options.sendTimeout;
    while (!bytes.empty()) {
        if (!waitSocket(socket, SocketEvent::Writable, stopping, deadline, options))
            return false;
        const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX);
        const auto result = sock::send(socket, bytes.data(), piece);
        if (result.bytes < 0 && isRetry(result.error))
            continue;
        if (result.bytes <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(result.bytes));
    }
    return true;
}

std::optional<HttpRequest> readHttpRequest(sock::Handle socket, const std::atomic<bool>& stopping,
                                           const RendererOptions& options)
{
    RequestBuffer buffer(socket, stopping, Clock::now() + options.requestTimeout, options);
    std::size_t blockEnd;
    while ((blockEnd = buffer.bytes.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.bytes.size() >= kHeaderBlockLimit || !buffer.fill())
            return std::nullopt;
    }
    const std::size_t bodyStart = blockEnd + 4;
    const std::string_view head = std::string_view(buffer.bytes).substr(0, blockEnd + 2);

    HttpRequest request;
    const std::size_t lineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, lineEnd);
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t secondSpace =
        firstSpace == std::string_view::npos ? std::string_view::npos : requestLine.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos)
        return std::nullopt;
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (!parseHeaders(head.substr(lineEnd + 2, blockEnd - lineEnd - 2), request))
        return std::nullopt;

    std::optional<std::uint64_t> contentLength;
    if (const auto found = request.headers.find("content-length"); found != request.headers.end()) {
        contentLength = wholeNumber<std::uint64_t>(found->second, 10);
        if (!contentLength || *contentLength > kBodyLimit)
            return std::nullopt;
    }
    bool chunked = false;
    if (const auto found = request.headers.find("transfer-encoding");
        found != request.headers.end() && !found->second.empty()) {
        if (asciiLowerCased(found->second) != "chunked" || contentLength)
            return std::nullopt;
        chunked = true;
    }
    if (const auto found = request.headers.find("expect"); found != request.headers.end()) {
        const bool bodyComing = chunked || contentLength.value_or(0) > 0;
        if (asciiLowerCased(found->second).find("100-continue") != std::string::npos && buffer.bytes.size() == bodyStart
            && bodyComing && !sendAll(socket, "HTTP/1.1 100 Continue\r\n\r\n", stopping, options))
            return std::nullopt;
    }
    if (chunked) {
        if (!readChunkedBody(buffer, bodyStart, request.body))
            return std::nullopt;
        return request;
    }
    const std::size_t length = static_cast<std::size_t>(contentLength.value_or(0));
    while (buffer.bytes.size() - bodyStart < length) {
        if (!buffer.fill())
            return std::nullopt;
    }
    request.body = buffer.bytes.substr(bodyStart, length);
    return request;
}

std::string formatHttpResponse(int status, std::string_view reason, std::string_view contentType,
                               std::string_view body, std::string_view extraHeaders)
{
    return fmt::format("HTTP/1.1 {} {}\r\nServer: Windows/10.0 UPnP/1.0 Tavrin/1.0\r\nContent-Type: {}\r\n"
                       "Content-Length: {}\r\nConnection: close\r\n{}\r\n{}",
                       status, reason, contentType, body.size(), extraHeaders, body);
}

} // namespace wireless_host::dlna
