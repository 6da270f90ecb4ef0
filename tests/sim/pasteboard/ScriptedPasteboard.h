#pragma once
// A phone's pasteboard service behind a scripted service discovery connection, and the session
// host around it. Every call is recorded in order ("open", "snapshot:<policy>", "plain",
// "write:<text>", "close", "handshake") with its time.
#include "pasteboard/PasteboardHost.h"

#include "async/AsyncEvent.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::sim {

struct PasteboardCall {
    std::string what;
    std::chrono::steady_clock::time_point at;
};

struct PhoneBoard {
    // The board's text; none for an empty board.
    std::optional<std::string> text;
    // Snapshot answers used before the text, oldest first (one per snapshot read).
    std::deque<bridge::remote::XpcObject> scriptedSnapshots;
    bool snapshots = true;
    int openFailures = 0;
    int readFailures = 0;
    int writeFailures = 0;
    // Write failures that are connection failures (a paste writes once more after them).
    bool writeFailuresAreConnectionFailures = false;
    std::chrono::steady_clock::duration writeDelay{};
    std::optional<bridge::remote::XpcObject> writeReply;
    std::vector<PasteboardCall> calls;
    // Called after every recorded call.
    std::function<void(const std::string&)> onCall;

    void record(const std::string& what);
    std::vector<std::string> callNames() const;
    static bridge::remote::XpcObject snapshotOf(const std::optional<std::string>& text);
};

class ScriptedPasteboardService final : public bridge::PasteboardService {
public:
    explicit ScriptedPasteboardService(PhoneBoard& board) : board_(board) {}
    std::string name() const override { return "com.apple.coredevice.pasteboardservice"; }
    asio::awaitable<void> close() override;
    bool readsSnapshots() const override { return board_.snapshots; }
    asio::awaitable<bridge::remote::XpcObject> readSnapshot(std::string policy) override;
    asio::awaitable<std::optional<std::string>> readPlainText() override;
    asio::awaitable<std::optional<bridge::remote::XpcObject>> writeText(std::string text) override;

private:
    PhoneBoard& board_;
};

class ScriptedRsd final : public bridge::PasteboardRsd {
public:
    explicit ScriptedRsd(PhoneBoard& board) : board_(board) {}
    std::optional<std::string> address() const override { return rsdAddress; }
    std::string pasteboardServiceName() const override { return "com.apple.coredevice.pasteboardservice"; }
    asio::awaitable<std::shared_ptr<bridge::PasteboardService>> openPasteboard() override;
    asio::awaitable<bridge::remote::XpcObject> discoveryHandshake() override;
    std::optional<bridge::remote::XpcObject> pasteboardEndpoint() const override { return endpoint; }
    void storePasteboardEndpoint(bridge::remote::XpcObject entry) override { endpoint = std::move(entry); }

    std::optional<std::string> rsdAddress = std::string("fd00::1");
    std::optional<bridge::remote::XpcObject> endpoint;
    bridge::remote::XpcObject handshakeAnswer;

private:
    PhoneBoard& board_;
};

class ScriptedPasteboardHost final : public bridge::PasteboardHost {
public:
    explicit ScriptedPasteboardHost(const asio::any_io_executor& executor);

    bridge::PasteboardRsd* rsd() override { return hasRsd ? &rsdConnection : nullptr; }
    std::uint64_t inputGeneration() const override { return generation; }
    bool recovering() const override { return recoveringNow; }
    asio::awaitable<void> waitUntilReady() override { co_await ready.wait(); }
    std::optional<std::string> udid() const override { return sessionUdid; }
    asio::awaitable<void> closeRemoteService(std::shared_ptr<bridge::RemoteService> service, std::string stage) override;
    asio::awaitable<void> emit(const nlohmann::ordered_json& event) override;

    PhoneBoard board;
    ScriptedRsd rsdConnection{board};
    bool hasRsd = true;
    std::uint64_t generation = 1;
    bool recoveringNow = false;
    bridge::AsyncEvent ready;
    std::optional<std::string> sessionUdid = std::string("00008101-000A1B2C3D4E5F60");
    std::vector<std::string> closedStages;
    std::vector<nlohmann::ordered_json> events;
};

} // namespace tavrin::sim
