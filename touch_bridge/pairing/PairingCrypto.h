#pragma once
// The primitives of RemotePairing on OpenSSL: SHA-512, HKDF-SHA512 (RFC 5869), Ed25519
// (RFC 8032), X25519 (RFC 7748) and ChaCha20-Poly1305 (RFC 8439). A failure of the provider is a
// BridgeFailure "PairingCryptoError"; a tag or signature that does not check is a result, not a
// failure.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace bridge::pairing {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;
inline constexpr std::size_t kSignatureBytes = 64;

ByteView asBytes(std::string_view text);
Bytes randomBytes(std::size_t count);

Bytes sha512(ByteView bytes);
Bytes hkdfSha512(ByteView secret, ByteView salt, ByteView info, std::size_t length);
// HKDF over another digest of OpenSSL's ("SHA256"), for the published vectors.
Bytes hkdf(const char* digest, ByteView secret, ByteView salt, ByteView info, std::size_t length);

struct KeyPair {
    Bytes privateKey; // the 32-byte seed (Ed25519) or scalar (X25519)
    Bytes publicKey;  // 32 bytes
};

KeyPair ed25519Generate();
Bytes ed25519PublicKey(ByteView privateKey);
Bytes ed25519Sign(ByteView privateKey, ByteView message);
bool ed25519Verify(ByteView publicKey, ByteView message, ByteView signature);

KeyPair x25519Generate();
Bytes x25519PublicKey(ByteView privateKey);
// The shared secret; PairingCryptoError for a peer key that gives the all-zero secret.
Bytes x25519SharedSecret(ByteView privateKey, ByteView peerPublicKey);

// The ciphertext with its 16-byte tag appended.
Bytes chachaSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData = {});
// Nothing when the tag does not check.
std::optional<Bytes> chachaOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData = {});

// The 12-byte nonce of a pairing message: four zero bytes and the eight-byte label ("PS-Msg05").
std::array<std::uint8_t, kNonceBytes> labelNonce(std::string_view label);
// The 12-byte nonce of the n-th message of an encrypted stream: n little-endian.
std::array<std::uint8_t, kNonceBytes> counterNonce(std::uint64_t counter);

} // namespace bridge::pairing
