#include "wda/HttpResponseReader.h"

#include "BridgeErrors.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace bridge::wda {
namespace {

[[noreturn]] void broken(const std::string& what)
{
    throw BridgeFailure("HttpProtocolError", "The runner's HTTP response is broken: " + what);
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::size_t parseNumber(std::string_view text, int base)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        broken("bad number \"" + std::string(text.substr(0, 32)) + "\"");
    return value;
}

} // namespace

bool HttpResponseReader::feed(std::string_view bytes)
{
    if (complete_)
        return true;
    pending_.append(bytes);
    if (!headersDone_ && !parseHeaders())
        return false;
    complete_ = parseBody();
    return complete_;
}

bool HttpResponseReader::parseHeaders()
{
    const std::size_t end = pending_.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (pending_.size() > kMaxResponseHeaderBytes)
            broken("headers too long");
        return false;
    }
    const std::string_view head(pending_.data(), end);
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, lineEnd);
    if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
        broken("bad status line");
    response_.status = static_cast<int>(parseNumber(statusLine.substr(9, 3), 10));
    closes_ = statusLine.starts_with("HTTP/1.0");
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            broken("header without a colon");
        const std::string name = lowered(trimmed(line.substr(0, colon)));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            const std::size_t length = parseNumber(value, 10);
            if (contentLength_ && *contentLength_ != length)
                broken("two content lengths");
            contentLength_ = length;
        } else if (name == "transfer-encoding") {
            chunked_ = lowered(value).find("chunked") != std::string::npos;
        } else if (name == "connection") {
            closes_ = lowered(value).find("close") != std::string::npos;
        }
    }
    if (contentLength_ && *contentLength_ > kMaxResponseBodyBytes)
        broken("body too long");
    pending_.erase(0, end + 4);
    headersDone_ = true;
    response_.reusable = !closes_ && (chunked_ || contentLength_.has_value());
    return true;
}

bool HttpResponseReader::parseBody()
{
    if (chunked_)
        return parseChunks();
    if (contentLength_) {
        if (pending_.size() < *contentLength_)
            return false;
        response_.body = pending_.substr(0, *contentLength_);
        pending_.clear();
        return true;
    }
    if (pending_.size() > kMaxResponseBodyBytes)
        broken("body too long");
    return false;
}

bool HttpResponseReader::parseChunks()
{
    for (;;) {
        const std::size_t lineEnd = pending_.find("\r\n");
        if (lineEnd == std::string::npos) {
            if (pending_.size() > 1024)
                broken("chunk size line too long");
            return false;
        }
        std::string_view sizeText(pending_.data(), lineEnd);
        sizeText = trimmed(sizeText.substr(0, sizeText.find(';')));
        const std::size_t size = parseNumber(sizeText, 16);
        if (size > kMaxResponseBodyBytes - response_.body.size())
            broken("body too long");
        if (size == 0) {
            // The trailer section ends with an empty line; no trailers are expected.
            if (pending_.size() < lineEnd + 4)
                return false;
            if (pending_.compare(lineEnd + 2, 2, "\r\n") != 0)
                broken("trailers are not supported");
            pending_.clear();
            return true;
        }
        if (pending_.size() < lineEnd + 2 + size + 2)
            return false;
        if (pending_.compare(lineEnd + 2 + size, 2, "\r\n") != 0)
            broken("chunk without its line end");
        response_.body.append(pending_, lineEnd + 2, size);
        pending_.erase(0, lineEnd + 2 + size + 2);
    }
}

HttpResponse HttpResponseReader::finish()
{
    if (complete_)
        return take();
    if (!headersDone_ || chunked_ || contentLength_)
        broken("the connection ended early");
    response_.body = std::move(pending_);
    pending_.clear();
    complete_ = true;
    return take();
}

std::string formatJsonRequest(std::string_view method, std::string_view path, const std::optional<std::string>& body)
{
    std::string request;
    request.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
    request.append("Host: 127.0.0.1:8100\r\nAccept: application/json\r\n");
    if (body) {
        request.append("Content-Type: application/json; charset=utf-8\r\n");
        request.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n\r\n");
        request.append(*body);
    } else {
        request.append("\r\n");
    }
    return request;
}

} // namespace bridge::wda
