#pragma once
// One HTTP/1.1 request read from a non-blocking socket under hard bounds (time, header block,
// body), and the small helpers that wait on and write to the socket in short slices so a stop
// is seen quickly.
#include "RendererOptions.h"

#include "platform/socket.h"

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace wireless_host::dlna {

using Deadline = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kHeaderBlockLimit = 65536;
inline constexpr std::size_t kBodyLimit = 1048576;
inline constexpr std::size_t kReceiveSize = 4096;

struct HttpRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers; // lower-cased names
    std::string body;
};

enum class SocketEvent { Readable, Writable };

bool waitSocket(platform::socket::Handle socket, SocketEvent event, const std::atomic<bool>& stopping,
                Deadline deadline, const RendererOptions& options);
long receiveWithDeadline(platform::socket::Handle socket, char* buffer, std::size_t size,
                         const std::atomic<bool>& stopping, Deadline deadline, const RendererOptions& options);
// Reads and drops what the peer still sends until it closes its side, at most `limit`.
void awaitPeerClose(platform::socket::Handle socket, const std::atomic<bool>& stopping, std::chrono::milliseconds limit,
                    const RendererOptions& options);
bool sendAll(platform::socket::Handle socket, std::string_view bytes, const std::atomic<bool>& stopping,
             const RendererOptions& options);
std::optional<HttpRequest> readHttpRequest(platform::socket::Handle socket, const std::atomic<bool>& stopping,
                                           const RendererOptions& options);
std::string formatHttpResponse(int status, std::string_view reason, std::string_view contentType,
                               std::string_view body, std::string_view extraHeaders = {});

} // namespace wireless_host::dlna
