#pragma once
// A CoreDevice TCP tunnel in userspace mode: the handshake on a tunnel service's connection (the
// CoreDevice proxy's or a RemotePairing tunnel's), a userspace interface with the address the
// phone assigned, and two readers on the event loop: the socket reader carries the tunnel
// stream's packets into the stack, the interface reader carries the stack's packets into the
// stream. Either reader's end means the tunnel died; the socket reader's end also ends the other.
#include "async/AsyncEvent.h"
#include "async/TaskGroup.h"
#include "netstack/TunnelInterface.h"
#include "services/ServiceConnection.h"
#include "tunnel/TunnelConnection.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <exception>
#include <memory>

namespace bridge::tunnel {

// How one reader stands: the transport monitor reports why the tunnel died from it.
struct ReaderOutcome {
    enum class End { Running, Cancelled, Failed, Eof };
    End end = End::Running;
    // What ended it, when it failed.
    std::exception_ptr failure;
};

class UserspaceTunnel {
public:
    // Handshakes within `limit` on `service` (which outlives the tunnel), then starts the readers.
    static asio::awaitable<std::unique_ptr<UserspaceTunnel>> start(services::ServiceConnection& service,
                                                                   std::chrono::steady_clock::duration limit);
    ~UserspaceTunnel();
    UserspaceTunnel(const UserspaceTunnel&) = delete;
    UserspaceTunnel& operator=(const UserspaceTunnel&) = delete;

    // Our address, the phone's tunnel address (`serverAddress`) and RSD's port in the tunnel.
    const TunnelParameters& parameters() const { return connection_.parameters(); }
    netstack::TunnelInterface& interface() { return *interface_; }

    bool socketReaderRunning() const { return sockets_.running() > 0; }
    bool interfaceReaderRunning() const { return interfaces_.running() > 0; }
    // Eof for the socket reader: the phone ended the stream; for the interface reader: the
    // interface was closed under it.
    const ReaderOutcome& socketReader() const { return socketReader_; }
    const ReaderOutcome& interfaceReader() const { return interfaceReader_; }
    // Returns once either reader has ended: the tunnel died.
    asio::awaitable<void> waitUntilDied();
    bool died() const { return died_.isSet(); }

    // The tunnel's exit: closes the tunnel service's stream and waits for the socket reader.
    asio::awaitable<void> close();
    // Cancels the interface reader, waits for it, and closes the interface.
    asio::awaitable<void> closeStack();

private:
    UserspaceTunnel(services::ServiceConnection& service, const asio::any_io_executor& executor);
    asio::awaitable<void> readSocket();
    asio::awaitable<void> readInterface();
    // Records how a reader ended (the failure passing, or none) and marks the tunnel dead.
    void readerEnded(ReaderOutcome& reader, std::exception_ptr failure);

    services::ServiceConnection& service_;
    TunnelConnection connection_;
    std::unique_ptr<netstack::TunnelInterface> interface_;
    AsyncEvent died_;
    ReaderOutcome socketReader_;
    ReaderOutcome interfaceReader_;
    TaskGroup sockets_;
    TaskGroup interfaces_;
};

} // namespace bridge::tunnel
