#pragma once
// One DTX connection to a phone service (testmanagerd, the instruments server): the capability
// handshake, channels opened by code and identifier, method calls answered by their replies, and
// the calls the phone makes on its own. Used by one coroutine at a time.
#include "services/ServiceConnection.h"
#include "wda/DtxMessage.h"
#include "wda/KeyedArchive.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bridge::wda {

// The payload header's type of a method call whose sender waits for the reply.
inline constexpr std::uint32_t kDtxCallExpectingReply = 0x1002;
inline constexpr std::uint32_t kDtxReplyType = 3;

// An archived object as a DTX argument or payload (a binary keyed archive).
std::string archivedObject(const ArchiveNode& node);
// The object of a payload or argument; fails with "KeyedArchiveError" when it is none.
ArchiveNode unarchivedObject(const std::string& bytes);
// The selector a call carries, or "" when its payload is not an archived string.
std::string selectorOf(const DtxMessage& message);

class DtxConnection {
public:
    explicit DtxConnection(std::unique_ptr<services::ServiceConnection> connection);

    // Announces the host's capabilities and waits for the phone's own.
    asio::awaitable<void> handshake();
    // Opens a channel to `identifier`; returns its code.
    asio::awaitable<std::int32_t> openChannel(std::string identifier);
    // Calls `selector` on `channel` and returns the reply; a reply carrying an NSError fails
    // with "DtxCallError" and the error's description.
    asio::awaitable<DtxMessage> call(std::int32_t channel, std::string selector,
                                     std::vector<DtxArgument> arguments);
    // Sends a call that nobody answers.
    asio::awaitable<void> notify(std::int32_t channel, std::string selector, std::vector<DtxArgument> arguments);
    // The next call the phone makes on its own; fails when the connection ends.
    asio::awaitable<DtxMessage> nextCall();
    asio::awaitable<void> reply(const DtxMessage& call, std::string payload = {});

    void abort();

private:
    asio::awaitable<DtxMessage> receive();
    asio::awaitable<void> send(DtxMessage message);
    // A call on the channel with the next message identifier.
    DtxMessage outgoingCall(std::int32_t channel, const std::string& selector, std::vector<DtxArgument> arguments);

    std::unique_ptr<services::ServiceConnection> connection_;
    DtxReader reader_;
    std::deque<DtxMessage> calls_;
    std::uint32_t lastIdentifier_ = 0;
    std::int32_t lastChannel_ = 0;
};

// The reply's value: the archived object of its payload, or null when it carries none.
ArchiveNode replyValue(const DtxMessage& reply);
// What an NSError value says (its description, or its domain and code); none for other values.
std::optional<std::string> errorTextOf(const ArchiveNode& value);

} // namespace bridge::wda
