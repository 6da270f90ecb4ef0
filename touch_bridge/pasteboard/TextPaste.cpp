#include "pasteboard/TextPaste.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "session/LockdownConnect.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace bridge {
namespace {

asio::awaitable<void> pause(std::chrono::steady_clock::duration duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

} // namespace

TextPaste::TextPaste(PasteboardHost& host, DevicePasteboard& pasteboard, HidInput& input, AsyncLock& keyboardLock,
                     AsyncLock& recoveryLock, PasteboardLimits limits)
    : host_(host), pasteboard_(pasteboard), input_(input), keyboardLock_(keyboardLock), recoveryLock_(recoveryLock),
      limits_(limits)
{
}

void TextPaste::checkGeneration(std::uint64_t generation) const
{
    if (host_.inputGeneration() != generation || host_.recovering())
        throw BridgeFailure("RuntimeError", "Paste belongs to a previous input generation.");
}

asio::awaitable<void> TextPaste::key(std::vector<std::uint8_t> usages)
{
    auto recovery = co_await recoveryLock_.lock();
    co_await input_._send_keyboard_report(std::move(usages), std::nullopt);
}

asio::awaitable<void> TextPaste::_apply_paste_text(std::string text)
{
    if (host_.rsd() == nullptr)
        throw BridgeFailure("RuntimeError", "pasteboard service is unavailable");
    const std::uint64_t generation = host_.inputGeneration();
    checkGeneration(generation);
    bool retry = false;
    try {
        co_await pasteboard_._write_device_pasteboard(text);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancellation(failure) || !isConnectionFailure(failure))
            throw;
        retry = true;
    }
    if (retry) {
        co_await pause(limits_.pasteRetryPause);
        checkGeneration(generation);
        co_await pasteboard_._write_device_pasteboard(text);
    }

    auto keyboard = co_await keyboardLock_.lock();
    co_await pause(limits_.pasteLead);
    // Named here: GCC 12 cannot compile a braced list inside a coroutine's co_await.
    const std::vector<std::uint8_t> command{LeftCommandUsage};
    const std::vector<std::uint8_t> commandV{LeftCommandUsage, LetterVUsage};
    const std::vector<std::uint8_t> released;
    bool commandDown = false;
    std::exception_ptr failure;
    try {
        checkGeneration(generation);
        commandDown = true;
        co_await key(command);
        co_await pause(limits_.commandHold);
        checkGeneration(generation);
        co_await key(commandV);
        co_await pause(limits_.vHold);
        checkGeneration(generation);
        co_await key(command);
        co_await pause(limits_.releaseHold);
    } catch (...) {
        failure = std::current_exception();
    }
    if (commandDown) {
        // The phone must not be left holding Command, whatever ended the sequence.
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none)
            co_await asio::this_coro::reset_cancellation_state();
        try {
            co_await key(released);
        } catch (...) {
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace bridge
