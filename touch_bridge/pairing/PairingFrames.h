#pragma once
// RemotePairing's control channel on the wire: every message is "RPPairing", a big-endian 16-bit
// length and a JSON document. Plain messages carry their body under "plain", encrypted ones a
// Base64 ChaCha20-Poly1305 box under "streamEncrypted"; both name their sender and a sequence
// number.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bridge::pairing {

inline constexpr char kPairingMagic[] = "RPPairing";
inline constexpr std::size_t kPairingMagicSize = 9;
inline constexpr std::size_t kPairingHeaderSize = kPairingMagicSize + 2;

std::vector<std::uint8_t> encodePairingFrame(const nlohmann::json& document);

// Splits a byte stream into documents. Malformed input (another magic, a body that is not a JSON
// object) throws BridgeFailure "RemotePairingProtocolError"; the stream is unusable afterwards.
class PairingFrameReader {
public:
    void feed(std::span<const std::uint8_t> bytes);
    std::optional<nlohmann::json> next();

private:
    std::vector<std::uint8_t> buffer_;
};

// {"message": {"plain": {"_0": body}}, "originatedBy": "host", "sequenceNumber": n}
nlohmann::json plainEnvelope(const nlohmann::json& body, std::uint64_t sequence, const std::string& origin = "host");
nlohmann::json encryptedEnvelope(const std::string& base64Box, std::uint64_t sequence, const std::string& origin = "host");
// The body of a plain message, or the Base64 box of an encrypted one; nothing for another shape.
std::optional<nlohmann::json> plainBody(const nlohmann::json& envelope);
std::optional<std::string> encryptedBox(const nlohmann::json& envelope);

// {"event": {"_0": {"pairingData": {"_0": {"data": ..., "kind": ..., "startNewSession": ...}}}}}
nlohmann::json pairingDataEvent(std::span<const std::uint8_t> tlv, const std::string& kind, bool startNewSession);
// The TLV bytes of a pairingData event; nothing for any other body.
std::optional<std::vector<std::uint8_t>> pairingData(const nlohmann::json& body);

} // namespace bridge::pairing
