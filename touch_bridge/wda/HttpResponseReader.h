#pragma once
// An HTTP/1.1 response as it arrives from the runner: the status line, the headers and a body
// framed by "Content-Length", by chunks, or by the end of the connection. Bounded in size; a
// response that breaks the rules fails with "HttpProtocolError".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bridge::wda {

inline constexpr std::size_t kMaxResponseHeaderBytes = 65536;
inline constexpr std::size_t kMaxResponseBodyBytes = 16777216;

struct HttpResponse {
    int status = 0;
    std::string body;
    // The connection may carry the next request: HTTP/1.1, a framed body, no "Connection: close".
    bool reusable = false;
};

class HttpResponseReader {
public:
    // Takes the next bytes; true once the response is complete.
    bool feed(std::string_view bytes);
    // The connection ended: the response when its body ran to the end, else a failure.
    HttpResponse finish();
    // The complete response; only after feed() returned true.
    HttpResponse take() { return std::move(response_); }

private:
    bool parseHeaders();
    bool parseBody();
    bool parseChunks();

    std::string pending_;
    HttpResponse response_;
    bool headersDone_ = false;
    bool chunked_ = false;
    bool closes_ = false;
    bool complete_ = false;
    std::optional<std::size_t> contentLength_;
};

// "METHOD path HTTP/1.1" with the host and the JSON body's type and length; the connection is kept
// for the next request.
std::string formatJsonRequest(std::string_view method, std::string_view path, const std::optional<std::string>& body);

} // namespace bridge::wda
