#pragma once
// The phone's end of a TLS session on bytes that some carrier moves (memory buffers, no socket),
// so the lockdown session and the services can switch to TLS wherever they run.
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::sim {

class SimTlsServer {
public:
    // The certificate and key (PEM) the phone presents.
    SimTlsServer(const std::string& certificatePem, const std::string& privateKeyPem);
    ~SimTlsServer();
    SimTlsServer(const SimTlsServer&) = delete;
    SimTlsServer& operator=(const SimTlsServer&) = delete;

    // Takes the client's TLS bytes; returns the plaintext they carried. Throws when TLS fails.
    std::string feed(std::string_view bytes);
    void write(std::string_view plaintext);
    // TLS bytes for the client.
    std::string takeOutput();
    // The client sent its close_notify (answered with the phone's own in the output).
    bool closedByPeer() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tavrin::sim
