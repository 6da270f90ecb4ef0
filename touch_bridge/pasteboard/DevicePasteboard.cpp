#include "pasteboard/DevicePasteboard.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "pasteboard/SnapshotText.h"
#include "protocol/BridgeText.h"
#include "session/CaptureMuxEnvironment.h"

#include "text/Unicode.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdlib>

namespace bridge {
namespace {

using Json = nlohmann::ordered_json;

// Events are built outside co_await expressions: GCC 12 cannot compile braced lists there.
Json readEvent(const char* name, std::uint64_t readId)
{
    Json event;
    event["event"] = name;
    event["readId"] = readId;
    return event;
}
using remote::XpcDictionary;
using remote::XpcObject;

// Logged lengths count code points.
std::string lengthText(const std::string& text)
{
    std::size_t codePoints = 0;
    for (const char c : text)
        codePoints += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return std::to_string(codePoints);
}

asio::awaitable<void> pause(std::chrono::steady_clock::duration duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

std::optional<std::int64_t> portOf(const std::optional<XpcObject>& entry)
{
    if (!entry)
        return std::nullopt;
    const XpcObject* port = entry->find("Port");
    if (port == nullptr)
        return std::nullopt;
    if (const auto* value = port->get<std::int64_t>())
        return *value;
    if (const auto* value = port->get<std::uint64_t>())
        return static_cast<std::int64_t>(*value);
    if (const auto* value = port->get<std::string>())
        return std::atoll(value->c_str());
    return std::nullopt;
}

} // namespace

DevicePasteboard::DevicePasteboard(const asio::any_io_executor& executor, PasteboardHost& host, PasteboardLimits limits)
    : host_(host), limits_(limits), pasteboardLock_(executor), publicationLock_(executor), writesIdle_(executor)
{
    writesIdle_.set();
}

std::string DevicePasteboard::generationText() const
{
    return std::to_string(host_.inputGeneration());
}

asio::awaitable<void> DevicePasteboard::waitForWriters()
{
    while (writers_ != 0) {
        writesIdle_.clear();
        co_await writesIdle_.wait();
    }
}

asio::awaitable<void> DevicePasteboard::_close_device_pasteboard()
{
    if (std::shared_ptr<PasteboardService> open = std::exchange(connection_, nullptr))
        co_await host_.closeRemoteService(std::move(open), "pasteboard");
}

asio::awaitable<void> DevicePasteboard::closeAfterFailure()
{
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        co_await asio::this_coro::reset_cancellation_state();
    co_await _close_device_pasteboard();
}

asio::awaitable<void> DevicePasteboard::_open_device_pasteboard()
{
    PasteboardRsd* rsd = host_.rsd();
    if (rsd == nullptr)
        throw BridgeFailure("RuntimeError", "pasteboard service is unavailable");
    co_await _close_device_pasteboard();
    if (refreshRequired_)
        co_await _refresh_pasteboard_endpoint();
    const std::uint64_t op = ++operationId_;
    std::exception_ptr failure;
    try {
        connection_ = co_await rsd->openPasteboard();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        refreshRequired_ = true;
        connection_.reset();
        log::warning("pasteboard_connect_failed op=" + std::to_string(op) + " generation=" + generationText() +
                     " error=" + failureTypeName(failure));
        std::rethrow_exception(failure);
    }
    const std::string name = connection_ ? connection_->name() : std::string();
    log::info("pasteboard_connected op=" + std::to_string(op) + " generation=" + generationText() +
              " service=" + (name.empty() ? "unknown" : name));
}

asio::awaitable<void> DevicePasteboard::_refresh_pasteboard_endpoint()
{
    PasteboardRsd* rsd = host_.rsd();
    if (rsd == nullptr || !rsd->address()) {
        refreshRequired_ = false;
        co_return;
    }
    auto refresh = [&]() -> asio::awaitable<void> {
        const XpcObject answer = co_await rsd->discoveryHandshake();
        const XpcObject* properties = answer.find("Properties");
        const XpcObject* identity = properties != nullptr ? properties->find("UniqueDeviceID") : nullptr;
        const auto* reported = identity != nullptr ? identity->get<std::string>() : nullptr;
        const std::optional<std::string> expected = host_.udid();
        if (expected && (reported == nullptr || !udid_matches(*expected, *reported)))
            throw BridgeFailure("RuntimeError", "pasteboard discovery device identity mismatch");
        const XpcObject* services = answer.find("Services");
        const XpcObject* entry = services != nullptr ? services->find(rsd->pasteboardServiceName()) : nullptr;
        if (entry == nullptr || entry->get<XpcDictionary>() == nullptr || entry->find("Port") == nullptr)
            throw BridgeFailure("RuntimeError", "pasteboard service is not advertised");
        const bool changed = portOf(rsd->pasteboardEndpoint()) != portOf(*entry);
        rsd->storePasteboardEndpoint(*entry);
        refreshRequired_ = false;
        log::info("pasteboard_endpoint_refreshed generation=" + generationText() + " changed=" + (changed ? "1" : "0"));
    };
    co_await with_timeout(refresh(), limits_.operation);
}

asio::awaitable<std::optional<std::string>> DevicePasteboard::readOnce()
{
    co_await _open_device_pasteboard();
    if (!connection_->readsSnapshots()) {
        std::optional<std::string> plain = co_await connection_->readPlainText();
        // The GUI's events carry UTF-8 only.
        if (plain && !text::utf8ToUtf16(*plain))
            throw BridgeFailure("RuntimeError", "device pasteboard text is unresolved");
        co_return plain;
    }
    SnapshotText found = _pasteboard_snapshot_text(co_await connection_->readSnapshot("promiseSecondary"));
    if (found.unresolved) {
        co_await _open_device_pasteboard();
        found = _pasteboard_snapshot_text(co_await connection_->readSnapshot("allResolved"));
        if (found.unresolved)
            throw BridgeFailure("RuntimeError", "device pasteboard text is unresolved");
    }
    co_return found.text;
}

asio::awaitable<std::optional<std::string>> DevicePasteboard::_read_device_pasteboard()
{
    co_await waitForWriters();
    auto lock = co_await pasteboardLock_.lock();
    std::optional<std::string> text;
    std::exception_ptr failure;
    try {
        text = co_await with_timeout(readOnce(), limits_.operation);
    } catch (...) {
        failure = std::current_exception();
    }
    const std::string op = std::to_string(operationId_);
    if (failure) {
        log::warning("pasteboard_pull_failed op=" + op + " generation=" + generationText() +
                     " error=" + failureTypeName(failure));
        co_await closeAfterFailure();
        std::rethrow_exception(failure);
    }
    log::info("pasteboard_pull_reply op=" + op + " generation=" + generationText() + " text=" + (text ? "1" : "0"));
    co_await _close_device_pasteboard();
    co_return text;
}

asio::awaitable<void> DevicePasteboard::writeOnce(const std::string& text)
{
    co_await _open_device_pasteboard();
    unconfirmedWrites_.insert(text);
    const std::optional<XpcObject> reply = co_await connection_->writeText(text);
    if (reply)
        _validate_pasteboard_reply(*reply, "SET_REPLY");
}

asio::awaitable<void> DevicePasteboard::_write_device_pasteboard(std::string text)
{
    ++writers_;
    ++writeGeneration_;
    writesIdle_.clear();
    std::exception_ptr failure;
    try {
        auto lock = co_await with_timeout(pasteboardLock_.lock(), limits_.writerLock);
        try {
            co_await with_timeout(writeOnce(text), limits_.operation);
            lastPublished_ = text;
            unconfirmedWrites_.clear();
            log::info("pasteboard_set_reply op=" + std::to_string(operationId_) + " generation=" + generationText() +
                      " length=" + lengthText(text));
        } catch (...) {
            failure = std::current_exception();
            log::warning("pasteboard_set_failed op=" + std::to_string(operationId_) + " generation=" +
                         generationText() + " length=" + lengthText(text) + " error=" + failureTypeName(failure));
        }
        if (failure)
            co_await closeAfterFailure();
        else
            co_await _close_device_pasteboard();
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (--writers_ == 0)
        writesIdle_.set();
    if (failure)
        std::rethrow_exception(failure);
}

asio::awaitable<void> DevicePasteboard::_publish_device_pasteboard(bool force)
{
    auto publication = co_await publicationLock_.lock();
    co_await waitForWriters();
    const std::uint64_t readId = ++readId_;
    const std::uint64_t writeGeneration = writeGeneration_;
    const std::uint64_t inputGeneration = host_.inputGeneration();
    co_await host_.emit(readEvent("clipboard_read_started", readId));
    std::exception_ptr failure;
    try {
        const std::optional<std::string> read = co_await _read_device_pasteboard();
        if (writeGeneration_ == writeGeneration && host_.inputGeneration() == inputGeneration && !host_.recovering()) {
            const std::string text = read.value_or(std::string());
            const bool echo = unconfirmedWrites_.contains(text);
            unconfirmedWrites_.clear();
            if (echo) {
                lastPublished_ = text;
            } else if (force || lastPublished_ != text) {
                Json event = readEvent("clipboard_text", readId);
                event["text"] = text;
                co_await host_.emit(event);
                if (writeGeneration_ == writeGeneration)
                    lastPublished_ = text;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none)
            co_await asio::this_coro::reset_cancellation_state();
    }
    co_await host_.emit(readEvent("clipboard_read_finished", readId));
    if (failure)
        std::rethrow_exception(failure);
}

asio::awaitable<void> DevicePasteboard::_poll_device_pasteboard()
{
    if (host_.rsd() == nullptr)
        co_return;
    int failures = 0;
    while (true) {
        if (host_.recovering())
            co_await host_.waitUntilReady();
        std::exception_ptr failure;
        try {
            co_await _publish_device_pasteboard(false);
        } catch (...) {
            failure = std::current_exception();
            if (isCancellation(failure))
                throw;
        }
        if (!failure && failures > 0) {
            failures = 0;
            Json status;
            status["event"] = "status";
            status["code"] = "clipboard_poll_recovered";
            co_await host_.emit(status);
        } else if (failure && ++failures == 1) {
            Json warning;
            warning["event"] = "warning";
            warning["code"] = "clipboard_poll_failed";
            warning["message"] = failureTypeName(failure) + ": " + cutCodePoints(failureText(failure), 200);
            co_await host_.emit(warning);
        }
        co_await pause(limits_.pollPause(failures));
    }
}

} // namespace bridge
