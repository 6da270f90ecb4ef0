#pragma once
// The host's side of RemotePairing on one control connection: the handshake, pair verify with
// the record kept on this PC (X25519, HKDF-SHA512, Ed25519 signatures sealed in
// ChaCha20-Poly1305), pair setup when allowed (SRP-6a in the 3072-bit group with SHA-512, the
// PIN "000000" of a phone that already trusts this PC over USB), and after verification the
// encrypted requests of the channel, among them the TCP listener of the tunnel. Loop thread only.
#include "BridgeErrors.h"
#include "pairing/PairingCrypto.h"
#include "pairing/PairingFrames.h"
#include "pairing/RemotePairingRecords.h"
#include "pairing/Tlv8.h"
#include "services/ServiceConnection.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace bridge::pairing {

// A new pairing was completed; the phone ends this connection, so verification needs a new one
// ("RemotePairingCompletedError").
class RemotePairingCompleted : public BridgeFailure {
public:
    explicit RemotePairingCompleted(const std::string& identifier);
};

class RemotePairingSession {
public:
    // `identifier` is the record to verify with; empty lets the phone's handshake name it.
    RemotePairingSession(services::ServiceConnection& connection, RemotePairingRecords records, std::string identifier = {});

    // Verifies the record; with `autopair` a phone that does not know it is paired anew (which
    // ends in RemotePairingCompleted). Failures: "RemotePairingError" (refused, no record, a
    // check that does not hold), "RemotePairingProtocolError" (malformed answers), the
    // connection's own.
    asio::awaitable<void> connect(bool autopair);

    // One encrypted request and its answer's body, after verification.
    asio::awaitable<nlohmann::json> request(const nlohmann::json& body);
    // Asks the phone to listen for the TCP tunnel under the pre-shared `key`; its port.
    asio::awaitable<std::uint16_t> createListener(ByteView key);

    bool verified() const { return verified_; }
    const std::string& deviceIdentifier() const { return identifier_; }

private:
    asio::awaitable<void> sendPlain(const nlohmann::json& body);
    asio::awaitable<nlohmann::json> receivePlain();
    asio::awaitable<Tlv8> exchange(const Tlv8& tlv, const std::string& kind, bool startNewSession);
    asio::awaitable<void> handshake();
    asio::awaitable<bool> verify(const RemotePairingRecord& record);
    asio::awaitable<void> setup();
    asio::awaitable<nlohmann::json> receiveAny();

    services::ServiceConnection& connection_;
    RemotePairingRecords records_;
    std::string identifier_;
    PairingFrameReader reader_;
    std::uint64_t sequence_ = 0;
    std::uint64_t sentBoxes_ = 0;
    std::uint64_t receivedBoxes_ = 0;
    Bytes clientKey_;
    Bytes serverKey_;
    bool verified_ = false;
};

// The HKDF labels and nonces of pair setup and pair verify.
namespace labels {
inline constexpr char kSetupEncryptSalt[] = "Pair-Setup-Encrypt-Salt";
inline constexpr char kSetupEncryptInfo[] = "Pair-Setup-Encrypt-Info";
inline constexpr char kControllerSignSalt[] = "Pair-Setup-Controller-Sign-Salt";
inline constexpr char kControllerSignInfo[] = "Pair-Setup-Controller-Sign-Info";
inline constexpr char kAccessorySignSalt[] = "Pair-Setup-Accessory-Sign-Salt";
inline constexpr char kAccessorySignInfo[] = "Pair-Setup-Accessory-Sign-Info";
inline constexpr char kVerifyEncryptSalt[] = "Pair-Verify-Encrypt-Salt";
inline constexpr char kVerifyEncryptInfo[] = "Pair-Verify-Encrypt-Info";
inline constexpr char kClientMain[] = "ClientEncrypt-main";
inline constexpr char kServerMain[] = "ServerEncrypt-main";
} // namespace labels

} // namespace bridge::pairing
