#include "sim/pasteboard/ScriptedPasteboard.h"

#include "BridgeErrors.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tavrin::sim {

using bridge::remote::XpcArray;
using bridge::remote::XpcData;
using bridge::remote::XpcDictionary;
using bridge::remote::XpcObject;

void PhoneBoard::record(const std::string& what)
{
    calls.push_back({what, std::chrono::steady_clock::now()});
    if (onCall)
        onCall(what);
}

std::vector<std::string> PhoneBoard::callNames() const
{
    std::vector<std::string> names;
    for (const PasteboardCall& call : calls)
        names.push_back(call.what);
    return names;
}

XpcObject PhoneBoard::snapshotOf(const std::optional<std::string>& text)
{
    XpcArray items;
    if (text) {
        XpcDictionary representation;
        representation.push_back({"data", XpcData(text->begin(), text->end())});
        representation.push_back({"isPromised", false});
        representation.push_back({"isAvailable", true});
        XpcDictionary data;
        data.push_back({"public.utf8-plain-text", std::move(representation)});
        XpcDictionary item;
        item.push_back({"types", XpcArray{XpcObject("public.utf8-plain-text")}});
        item.push_back({"data", std::move(data)});
        items.emplace_back(std::move(item));
    }
    XpcDictionary board;
    board.push_back({"items", std::move(items)});
    XpcDictionary reply;
    reply.push_back({"command", "PULL_REPLY"});
    reply.push_back({"pasteboard", std::move(board)});
    return reply;
}

asio::awaitable<void> ScriptedPasteboardService::close()
{
    board_.record("close");
    co_return;
}

asio::awaitable<XpcObject> ScriptedPasteboardService::readSnapshot(std::string policy)
{
    board_.record("snapshot:" + policy);
    if (board_.readFailures > 0) {
        --board_.readFailures;
        throw bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionTerminated, "pasteboard stream closed");
    }
    if (!board_.scriptedSnapshots.empty()) {
        XpcObject next = std::move(board_.scriptedSnapshots.front());
        board_.scriptedSnapshots.pop_front();
        co_return next;
    }
    co_return PhoneBoard::snapshotOf(board_.text);
}

asio::awaitable<std::optional<std::string>> ScriptedPasteboardService::readPlainText()
{
    board_.record("plain");
    co_return board_.text;
}

asio::awaitable<std::optional<XpcObject>> ScriptedPasteboardService::writeText(std::string text)
{
    board_.record("write:" + text);
    if (board_.writeDelay != std::chrono::steady_clock::duration{}) {
        asio::steady_timer timer(co_await asio::this_coro::executor, board_.writeDelay);
        co_await timer.async_wait(asio::use_awaitable);
    }
    if (board_.writeFailures > 0) {
        --board_.writeFailures;
        if (board_.writeFailuresAreConnectionFailures)
            throw bridge::DeviceFailure(bridge::DeviceFailureKind::ConnectionFailed, "pasteboard connection reset");
        throw bridge::BridgeFailure("RuntimeError", "pasteboard write refused");
    }
    board_.text = std::move(text);
    co_return board_.writeReply;
}

asio::awaitable<std::shared_ptr<bridge::PasteboardService>> ScriptedRsd::openPasteboard()
{
    board_.record("open");
    if (board_.openFailures > 0) {
        --board_.openFailures;
        throw bridge::DeviceFailure(bridge::DeviceFailureKind::InvalidService, "pasteboard service moved");
    }
    co_return std::make_shared<ScriptedPasteboardService>(board_);
}

asio::awaitable<XpcObject> ScriptedRsd::discoveryHandshake()
{
    board_.record("handshake");
    co_return handshakeAnswer;
}

ScriptedPasteboardHost::ScriptedPasteboardHost(const asio::any_io_executor& executor) : ready(executor)
{
    ready.set();
}

asio::awaitable<void> ScriptedPasteboardHost::closeRemoteService(std::shared_ptr<bridge::RemoteService> service,
                                                                 std::string stage)
{
    closedStages.push_back(std::move(stage));
    co_await service->close();
}

asio::awaitable<void> ScriptedPasteboardHost::emit(const nlohmann::ordered_json& event)
{
    events.push_back(event);
    co_return;
}

} // namespace tavrin::sim
