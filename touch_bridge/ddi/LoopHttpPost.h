#pragma once
// One HTTPS POST on libcurl's multi interface, driven by the event loop's own descriptor and
// timer waits, so a stalled server never holds a thread: the coroutine that awaits it can be
// cancelled at any time, and the transfer is then taken down before the call returns. Redirects
// are not followed; the request sets no proxy, so the environment's proxy variables apply.
#include "ddi/DdiHttp.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace bridge::ddi {

struct HttpPostRequest {
    std::string url;
    std::vector<std::string> headers; // "Name: value"
    std::string body;
    std::chrono::milliseconds connectTimeout{8000};
    std::chrono::milliseconds readTimeout{18000}; // longest time without any byte
    std::size_t maxResponseBytes = 4194304;
    std::filesystem::path caFile; // extra trust anchors; empty for the system's alone
};

struct HttpPostResponse {
    long status = 0;
    std::string body;
};

// A body beyond the limit ("ResponseTooLarge"), a time-out ("TimeoutError" kind of
// HttpTransportError: "operation_timed_out") or any other transport failure throws
// HttpTransportError; a cancellation passes on as asio's operation_aborted.
asio::awaitable<HttpPostResponse> httpPostOnLoop(const HttpPostRequest& request);

} // namespace bridge::ddi
