#pragma once
// Hashing and random bytes from the system's cryptographic providers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace platform::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256. Any failure of the provider makes finish() return nothing.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    std::optional<Sha256Digest> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes);

using Ed25519PublicKey = std::array<std::uint8_t, 32>;

// The Ed25519 public key of the private key made from a 32-byte seed (RFC 8032); nothing when
// the provider cannot make it.
std::optional<Ed25519PublicKey> ed25519PublicKeyFromSeed(std::span<const std::uint8_t, 32> seed);

using Sha1Digest = std::array<std::uint8_t, 20>;

// Incremental SHA-1, for identifiers that are defined by it (Git's object names), never for
// anything that must resist forgery on its own.
class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    std::optional<Sha1Digest> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

using Sha384Digest = std::array<std::uint8_t, 48>;

// Incremental SHA-384 (the developer image's signature digest).
class Sha384 {
public:
    Sha384();
    ~Sha384();
    Sha384(const Sha384&) = delete;
    Sha384& operator=(const Sha384&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    void update(std::string_view bytes);
    std::optional<Sha384Digest> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Fills `out` from the kernel's random source; false when it cannot.
bool randomBytes(std::span<std::uint8_t> out);

// Whether the two byte strings are equal, in a time that depends only on their lengths: for
// comparing a presented secret with the real one.
bool equalInConstantTime(std::string_view a, std::string_view b);

} // namespace platform::crypto
