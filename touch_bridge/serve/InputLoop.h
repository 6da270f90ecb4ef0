#pragma once
// The input loop of one HID session: takes the GUI's frames in arrival order, drops those of an
// older generation, applies touch, keyboard and button frames one at a time, runs text and
// pasteboard requests in the background, fences the first input of each generation with a PING,
// and turns a failed frame into one inline HID repair on USB or into the session's recovery.
#include "BridgeLimits.h"
#include "async/AsyncLock.h"
#include "channel/BridgeChannel.h"
#include "input/HidInput.h"
#include "pasteboard/DevicePasteboard.h"
#include "pasteboard/TextPaste.h"
#include "serve/InputLoopHost.h"
#include "serve/PasteTasks.h"

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace bridge {

inline constexpr std::size_t MaxPendingAutomationRequests = 16;

// What the loop drives; the session owns all of it.
struct InputLoopParts {
    BridgeChannel& channel;
    HidInput& input;
    DevicePasteboard& pasteboard;
    TextPaste& paste;
    // Taken for the PING fence.
    AsyncLock& lifecycleLock;
    // Pastes run one at a time, in acceptance order.
    AsyncLock& pasteSequenceLock;
};

class InputLoop {
public:
    InputLoop(InputLoopHost& host, InputLoopParts parts, const BridgeLimits& limits = {});

    // Runs `_serve` as the task "hid-input-sender" until it ends. A cancellation of that task
    // by the watchdog after a transport failure returns normally so the supervisor can rebuild.
    asio::awaitable<void> _run_serve();
    asio::awaitable<void> _serve();

    // The watchdog's way to end the loop.
    void cancelServe();
    bool serving() const { return serving_; }

private:
    struct Run;

    asio::awaitable<void> handleFrame(Run& run, const nlohmann::json& frame, const std::string& kind);
    asio::awaitable<void> fence(const nlohmann::json& frame, const std::string& kind);
    // False when the loop must end.
    asio::awaitable<bool> frameFailed(Run& run, std::exception_ptr failure, const nlohmann::json& frame,
                                      const std::string& kind, std::shared_ptr<UniversalHidService> noted);
    void acceptAutomation(Run& run, const nlohmann::json& frame, const std::string& kind);

    asio::awaitable<void> run_paste(std::string text, std::int64_t generation);
    asio::awaitable<void> run_clipboard_read();
    asio::awaitable<void> automation_clipboard(PasteTasks& tasks, std::string requestId, std::string kind, nlohmann::json text,
                                               std::int64_t generation);
    asio::awaitable<std::optional<std::string>> automationWork(const std::string& kind, const nlohmann::json& text,
                                                               std::int64_t generation);
    asio::awaitable<void> warn(const std::string& code, const std::string& message);

    InputLoopHost& host_;
    InputLoopParts parts_;
    BridgeLimits limits_;
    asio::cancellation_signal serveCancel_;
    bool serving_ = false;
};

} // namespace bridge
