#pragma once
// A RemoteXPC service of the simulated phone on one kernel TCP connection, its HTTP/2 spoken by
// libnghttp2 (an implementation independent of the bridge's framer): it greets the client on the
// root channel once the channel is open (RSD's handshake, for the service directory) and answers
// every message with a body through `respond`, on the stream it came on.
#include "remote/XpcMessage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavrin::sim {

struct RemoteXpcPhoneBehaviour {
    std::vector<bridge::remote::XpcMessage> greeting;
    std::function<std::optional<bridge::remote::XpcMessage>(const bridge::remote::XpcMessage&)> respond;
    // After a message for which this is true the phone ends the connection (GOAWAY, then its close).
    std::function<bool(const bridge::remote::XpcMessage&)> endsConnection = {};
    // A file the client sent on a stream of its own, whole, under the transfer id its message
    // offered it with. A message that offers files is answered once all of them arrived.
    std::function<void(std::uint64_t transfer, std::vector<std::uint8_t> bytes)> receivedFile = {};
};

// What the phone's HTTP/2 stack saw of the client, for the tests to check.
struct RemoteXpcPhoneLog {
    std::atomic<int> pings = 0;
    std::atomic<int> settings = 0;
    std::atomic<int> windowUpdates = 0;
    std::atomic<int> goAways = 0;
    std::atomic<int> messages = 0;
    std::atomic<bool> protocolError = false;
};

// Serves one connection until the client closes it or breaks the protocol.
void serveRemoteXpc(int connection, const RemoteXpcPhoneBehaviour& behaviour, RemoteXpcPhoneLog& log);

// The echo a service gives to a message that wants a reply: its body back with the reply flag.
std::optional<bridge::remote::XpcMessage> echoReply(const bridge::remote::XpcMessage& message);

} // namespace tavrin::sim
