#include "ddi/TicketRequest.h"

#include "async/Cancellation.h"
#include "async/Race.h"
#include "ddi/LoopHttpPost.h"
#include "ddi/SigningAnswer.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <set>

namespace bridge::ddi {
namespace {

// The overall limit, or a transfer that moved no byte within its own.
bool isTimeout(const std::exception_ptr& failure)
{
    return isTimeoutError(failure) || failureTypeName(failure) == "operation_timed_out";
}

bool isTransportError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HttpTransportError& error) {
        return error.typeName() != "ResponseTooLarge";
    } catch (...) {
        return false;
    }
}

std::chrono::milliseconds millisecondsOf(BridgeLimits::Duration limit)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(limit);
}

} // namespace

std::string signingServerHost(const std::string& url)
{
    std::string_view rest(url);
    if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[')
        return std::string(rest.substr(1, rest.find(']') - 1));
    return std::string(rest.substr(0, rest.find(':')));
}

asio::awaitable<std::string> _request_ticket_once(const SigningServer& server, const std::string& payload,
                                                  const std::vector<std::string>& ticketKeys,
                                                  const BridgeLimits& limits)
{
    HttpPostRequest request;
    request.url = server.url;
    request.headers = {"Cache-Control: no-cache", "Content-Type: text/xml; charset=\"utf-8\"",
                       "User-Agent: InetURL/1.0", "Expect:"};
    request.body = payload;
    request.connectTimeout = millisecondsOf(limits.tssConnect);
    request.readTimeout = millisecondsOf(limits.tssRead);
    request.maxResponseBytes = limits.tssMaxResponseBytes;
    request.caFile = server.caFile;
    const HttpPostResponse response = co_await httpPostOnLoop(request);
    static const std::set<long> unavailable = {408, 429, 500, 502, 503, 504};
    if (unavailable.contains(response.status))
        throw BridgePrerequisiteError("developer_image_tss_unavailable",
                                      "Apple signing service returned HTTP " + std::to_string(response.status) + ".");
    if (response.status < 200 || response.status > 299)
        throw BridgeFailure("HTTPStatusError", "Apple signing service returned HTTP " + std::to_string(response.status));
    co_return ticketFromSigningAnswer(response.body, ticketKeys);
}

namespace {

asio::awaitable<std::string> attempts(const SigningServer& server, const std::string& payload,
                                      const std::vector<std::string>& ticketKeys, const BridgeLimits& limits,
                                      const std::function<void(const std::string&)>& log)
{
    for (int attempt = 1;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_return co_await _request_ticket_once(server, payload, ticketKeys, limits);
        } catch (...) {
            failure = std::current_exception();
        }
        const bool retriable = prerequisiteCode(failure) == "developer_image_tss_unavailable" ||
                               isTransportError(failure) || isTimeout(failure);
        if (!retriable || attempt >= limits.tssAttempts)
            std::rethrow_exception(failure);
        if (log)
            log("Apple signing request retry=" + std::to_string(attempt) + "/" + std::to_string(limits.tssAttempts - 1));
        asio::steady_timer pause(co_await asio::this_coro::executor, limits.tssRetryDelay);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

} // namespace

asio::awaitable<std::string> request_ticket(const SigningServer& server, const std::string& payload,
                                            const std::vector<std::string>& ticketKeys, const BridgeLimits& limits,
                                            const std::function<void(const std::string&)>& log)
{
    std::exception_ptr failure;
    try {
        co_return co_await with_timeout(attempts(server, payload, ticketKeys, limits, log), limits.tssRequest);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string code = prerequisiteCode(failure);
    if (code == "developer_image_tss_rejected" || code == "developer_image_tss_unavailable")
        std::rethrow_exception(failure);
    if (isTimeout(failure))
        throw BridgePrerequisiteError("developer_image_tss_timeout",
                                      "Apple DDI personalization timed out; check access to " +
                                          signingServerHost(server.url) + ".",
                                      failure);
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    throw BridgePrerequisiteError("developer_image_tss_failed",
                                  "Apple DDI personalization failed (" + failureTypeName(failure) + ").", failure);
}

} // namespace bridge::ddi
