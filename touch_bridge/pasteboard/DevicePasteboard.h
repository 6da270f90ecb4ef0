#pragma once
// The phone's pasteboard in both directions: reads, writes, publications to the GUI and the
// watch that publishes every change. One service connection per operation; writers announce
// themselves before they wait, and reads hold back while any writer is counted in, so a read
// never reports the text a write is about to replace. A text the bridge wrote is not echoed
// back to the GUI when the next read finds it.
#include "async/AsyncEvent.h"
#include "async/AsyncLock.h"
#include "pasteboard/PasteboardHost.h"
#include "pasteboard/PasteboardLimits.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace bridge {

class DevicePasteboard {
public:
    DevicePasteboard(const asio::any_io_executor& executor, PasteboardHost& host, PasteboardLimits limits = {});

    asio::awaitable<void> _open_device_pasteboard();
    asio::awaitable<void> _refresh_pasteboard_endpoint();
    asio::awaitable<void> _close_device_pasteboard();
    // The board's text, or none when it holds none.
    asio::awaitable<std::optional<std::string>> _read_device_pasteboard();
    asio::awaitable<void> _write_device_pasteboard(std::string text);
    asio::awaitable<void> _publish_device_pasteboard(bool force);
    // Runs until cancelled; ends at once without a service discovery connection.
    asio::awaitable<void> _poll_device_pasteboard();

    // Returns once no writer is waiting or writing.
    asio::awaitable<void> waitForWriters();

    AsyncLock& pasteboardLock() { return pasteboardLock_; }
    AsyncLock& publicationLock() { return publicationLock_; }
    bool refreshRequired() const { return refreshRequired_; }
    bool connectionOpen() const { return static_cast<bool>(connection_); }
    const std::set<std::string>& unconfirmedWrites() const { return unconfirmedWrites_; }
    const std::optional<std::string>& lastPublished() const { return lastPublished_; }

private:
    asio::awaitable<std::optional<std::string>> readOnce();
    asio::awaitable<void> writeOnce(const std::string& text);
    asio::awaitable<void> closeAfterFailure();
    std::string generationText() const;

    PasteboardHost& host_;
    PasteboardLimits limits_;
    AsyncLock pasteboardLock_;
    AsyncLock publicationLock_;
    std::shared_ptr<PasteboardService> connection_;
    bool refreshRequired_ = false;
    // None until the first publication: it equals no text, so that one always reports.
    std::optional<std::string> lastPublished_;
    std::set<std::string> unconfirmedWrites_;
    std::uint64_t writeGeneration_ = 0;
    int writers_ = 0;
    AsyncEvent writesIdle_;
    std::uint64_t operationId_ = 0;
    std::uint64_t readId_ = 0;
};

} // namespace bridge
