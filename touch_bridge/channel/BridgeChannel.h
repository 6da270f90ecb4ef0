#pragma once
// The bridge's one object that reads input frames and writes events. A pump task reads frames
// off the reader thread and queues them (bounded in count and bytes); the session takes them in
// arrival order. Events are written one whole line at a time under a write lock, so lines of
// concurrent tasks never interleave.
#include "BridgeLimits.h"
#include "channel/InputSource.h"
#include "channel/OutputSink.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string_view>

namespace bridge {

class BridgeChannel {
public:
    BridgeChannel(const asio::any_io_executor& executor, std::shared_ptr<InputSource> input, OutputSink& output,
                  const BridgeLimits& limits = {});
    ~BridgeChannel();
    BridgeChannel(const BridgeChannel&) = delete;
    BridgeChannel& operator=(const BridgeChannel&) = delete;

    // Writes the event ("event" first) as one line of raw UTF-8 and a line feed.
    asio::awaitable<void> emit(const nlohmann::ordered_json& event);
    // Writes one whole line of plain text (its end included) under the same lock as events.
    asio::awaitable<void> writeLine(std::string_view line);
    // The next frame in arrival order; nothing once the input has ended. Throws the input
    // failure (frames still queued are abandoned).
    asio::awaitable<std::optional<nlohmann::json>> read_message();
    // Completes when the input has ended; throws the input failure if there was one.
    asio::awaitable<void> wait_for_disconnect();
    // Stops reading; a reader thread blocked in its read stays there until the input ends.
    void close();

    bool disconnected() const;
    // The event loop the channel runs on.
    const asio::any_io_executor& executor() const;
    std::size_t queuedFrames() const;

    struct State;

private:
    void startReading();

    std::shared_ptr<State> state_;
};

} // namespace bridge
