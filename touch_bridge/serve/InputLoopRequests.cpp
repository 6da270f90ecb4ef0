// The input loop's text and pasteboard requests: plain pastes and reads report failures as
// warnings; every accepted automation request gets exactly one result event, however it ends.
#include "serve/InputLoop.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "protocol/BridgeInputFrames.h"
#include "protocol/BridgeText.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace bridge {
namespace {

using Json = nlohmann::ordered_json;

class DeadlinePassed : public std::exception {};

asio::awaitable<void> deadline(std::chrono::steady_clock::duration limit)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    co_await timer.async_wait(asio::use_awaitable);
}

// Runs `work` within `limit`; DeadlinePassed when the limit came first (the work's own
// time-outs stay TimeoutError).
template <typename T>
asio::awaitable<T> withinRequestLimit(asio::awaitable<T> work, std::chrono::steady_clock::duration limit)
{
    auto outcome = co_await race(std::move(work), deadline(limit));
    if (outcome.index() == 1)
        throw DeadlinePassed();
    if constexpr (!std::is_void_v<T>)
        co_return std::move(std::get<0>(outcome));
}

std::string typeAndText(const std::exception_ptr& failure)
{
    return failureTypeName(failure) + ": " + cutCodePoints(failureText(failure), 200);
}

bool isDeadline(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DeadlinePassed&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

asio::awaitable<void> InputLoop::run_paste(std::string text, std::int64_t generation)
{
    std::exception_ptr failure;
    try {
        co_await withinRequestLimit(
            [](InputLoop& self, std::string pasted, std::int64_t accepted) -> asio::awaitable<void> {
                auto sequence = co_await self.parts_.pasteSequenceLock.lock();
                if (self.host_.generation() != accepted || self.host_.recovering())
                    co_return;
                co_await self.parts_.paste._apply_paste_text(std::move(pasted));
            }(*this, std::move(text), generation),
            limits_.clipboardRequest);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || isCancellation(failure))
        co_return;
    if (isDeadline(failure))
        failure = std::make_exception_ptr(TimeoutError());
    co_await warn("paste_failed", typeAndText(failure));
}

asio::awaitable<void> InputLoop::run_clipboard_read()
{
    std::exception_ptr failure;
    try {
        co_await parts_.pasteboard._publish_device_pasteboard(true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !isCancellation(failure))
        co_await warn("clipboard_read_failed", typeAndText(failure));
}

asio::awaitable<std::optional<std::string>> InputLoop::automationWork(const std::string& kind,
                                                                      const nlohmann::json& text,
                                                                      std::int64_t generation)
{
    if (kind == "read_clipboard") {
        auto publication = co_await parts_.pasteboard.publicationLock().lock();
        co_await parts_.pasteboard.waitForWriters();
        const std::optional<std::string> value = co_await parts_.pasteboard._read_device_pasteboard();
        co_return value.value_or(std::string());
    }
    if (!isAcceptableRequestText(text))
        throw BridgeFailure("ValueError", "invalid automation text");
    if (kind == "write_clipboard") {
        co_await parts_.pasteboard._write_device_pasteboard(text.get<std::string>());
        co_return std::nullopt;
    }
    auto sequence = co_await parts_.pasteSequenceLock.lock();
    if (host_.generation() != generation || host_.recovering())
        throw BridgeFailure("RuntimeError", "Paste belongs to a previous input generation.");
    co_await parts_.paste._apply_paste_text(text.get<std::string>());
    co_return std::nullopt;
}

asio::awaitable<void> InputLoop::automation_clipboard(PasteTasks& tasks, std::string requestId, std::string kind, nlohmann::json text,
                                                      std::int64_t generation)
{
    std::optional<std::string> readText;
    std::exception_ptr failure;
    try {
        readText = co_await withinRequestLimit(automationWork(kind, text, generation), limits_.clipboardRequest);
    } catch (...) {
        failure = std::current_exception();
    }
    Json result;
    result["event"] = "clipboard_result";
    result["requestId"] = requestId;
    result["generation"] = generation;
    result["success"] = false;
    std::optional<std::string> code;
    if (!failure) {
        const bool current = host_.generation() == generation && !host_.recovering();
        result["success"] = current;
        if (!current)
            code = "DEVICE_NOT_CONNECTED";
    } else if (isCancellation(failure)) {
        code = "INPUT_CANCELLED";
    } else {
        if (isDeadline(failure))
            log::warning("pasteboard_request_deadline kind=" + kind + " generation=" + std::to_string(generation));
        code = "CLIPBOARD_UNAVAILABLE";
    }
    if (readText)
        result["text"] = *readText;
    if (code)
        result["code"] = *code;
    // The answer is written also when the request was cancelled: leave the cancelled state so
    // the write can wait for the channel (a cancelled task may start no child operation).
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        co_await asio::this_coro::reset_cancellation_state();
    tasks.release(requestId);
    co_await host_.emit(result);
}

} // namespace bridge
