#pragma once
// One RemotePairing control connection and its handshake, whatever carries it: a TCP route of
// the phone on the network, or the phone's pairing service started through lockdown over USB
// (`RemotePairingLockdownService`, with which the touch session makes the record). The close is
// bounded: 2 s, then the socket is aborted. Loop thread only.
#include "pairing/RemotePairingSession.h"
#include "services/ServiceConnection.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace bridge::pairing {

class RemotePairingService {
public:
    using Opener = std::function<asio::awaitable<std::unique_ptr<services::ServiceConnection>>()>;

    RemotePairingService(Opener open, std::string identifier, RemotePairingRecords records = RemotePairingRecords());
    ~RemotePairingService();

    // With `autopair` off only an existing record is verified, never a new pairing made; a new
    // pairing ends in RemotePairingCompleted (the phone closes that connection).
    asio::awaitable<void> connect(bool autopair);
    // Within `limit`; on a failure or the time-out it logs "RemotePairing close failed: <kind>"
    // and aborts the socket. A cancellation passes on afterwards.
    asio::awaitable<void> close(std::chrono::steady_clock::duration limit = std::chrono::seconds(2));

    bool verified() const { return session_ && session_->verified(); }
    RemotePairingSession* session() { return session_.get(); }
    const std::string& identifier() const { return identifier_; }

private:
    Opener open_;
    std::string identifier_;
    RemotePairingRecords records_;
    std::unique_ptr<services::ServiceConnection> connection_;
    std::unique_ptr<RemotePairingSession> session_;
};

// The phone's RemotePairing service as lockdown starts it over USB.
inline constexpr char kRemotePairingLockdownServiceName[] = "com.apple.internal.dt.coredevice.untrusted.tunnelservice";
using RemotePairingLockdownService = RemotePairingService;

} // namespace bridge::pairing
