#pragma once
// The CoreDevice pasteboard service and the piece of the session's remote service discovery
// connection it lives on, as the pasteboard operations use them. The device-services client
// provides both; their wire forms are that client's.
#include "input/HidServices.h"
#include "remote/XpcObject.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace bridge {

class PasteboardService : public RemoteService {
public:
    // Whether the service answers snapshot reads; older ones give plain text only.
    virtual bool readsSnapshots() const = 0;
    // A snapshot read with the data policy "promiseSecondary" or "allResolved".
    virtual asio::awaitable<remote::XpcObject> readSnapshot(std::string policy) = 0;
    virtual asio::awaitable<std::optional<std::string>> readPlainText() = 0;
    // Writes the text; the service's reply when it gives one.
    virtual asio::awaitable<std::optional<remote::XpcObject>> writeText(std::string text) = 0;
};

class PasteboardRsd {
public:
    virtual ~PasteboardRsd() = default;
    // The address the connection was opened to, or none.
    virtual std::optional<std::string> address() const = 0;
    // The pasteboard service's name in the service list.
    virtual std::string pasteboardServiceName() const = 0;
    virtual asio::awaitable<std::shared_ptr<PasteboardService>> openPasteboard() = 0;
    // A new RemoteXPC connection to the address, the device handshake sent and its answer
    // read; the connection is closed in every case.
    virtual asio::awaitable<remote::XpcObject> discoveryHandshake() = 0;
    // The stored service-list entry of the pasteboard service, and its replacement.
    virtual std::optional<remote::XpcObject> pasteboardEndpoint() const = 0;
    virtual void storePasteboardEndpoint(remote::XpcObject entry) = 0;
};

} // namespace bridge
