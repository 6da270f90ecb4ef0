#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <sys/random.h>

namespace platform::crypto {

namespace {

// One OpenSSL message digest, fed piece by piece; any failure spoils the result.
struct EvpDigest {
    explicit EvpDigest(const EVP_MD* algorithm)
        : context(EVP_MD_CTX_new())
    {
        good = context != nullptr && EVP_DigestInit_ex(context, algorithm, nullptr) == 1;
    }
    ~EvpDigest() { EVP_MD_CTX_free(context); }
    EvpDigest(const EvpDigest&) = delete;
    EvpDigest& operator=(const EvpDigest&) = delete;

    void update(std::span<const std::uint8_t> bytes)
    {
        if (good && !bytes.empty())
            good = EVP_DigestUpdate(context, bytes.data(), bytes.size()) == 1;
    }

    template <std::size_t N>
    std::optional<std::array<std::uint8_t, N>> finish()
    {
        if (!good)
            return std::nullopt;
        std::array<std::uint8_t, N> digest{};
        unsigned int length = 0;
        good = false;
        if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != N)
            return std::nullopt;
        return digest;
    }

    EVP_MD_CTX* context = nullptr;
    bool good = false;
};

std::span<const std::uint8_t> asBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

struct Sha384::State : EvpDigest {
    State() : EvpDigest(EVP_sha384()) {}
};

Sha384::Sha384() : state_(std::make_unique<State>()) {}
Sha384::~Sha384() = default;
void Sha384::update(std::span<const std::uint8_t> bytes) { state_->update(bytes); }
void Sha384::update(std::string_view bytes) { state_->update(asBytes(bytes)); }
std::optional<Sha384Digest> Sha384::finish() { return state_->finish<48>(); }

struct Sha256::State : EvpDigest {
    State() : EvpDigest(EVP_sha256()) {}
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
void Sha256::update(std::span<const std::uint8_t> bytes) { state_->update(bytes); }
void Sha256::update(std::string_view bytes) { state_->update(asBytes(bytes)); }
std::optional<Sha256Digest> Sha256::finish() { return state_->finish<32>(); }

struct Sha1::State : EvpDigest {
    State() : EvpDigest(EVP_sha1()) {}
};

Sha1::Sha1() : state_(std::make_unique<State>()) {}
Sha1::~Sha1() = default;
void Sha1::update(std::span<const std::uint8_t> bytes) { state_->update(bytes); }
void Sha1::update(std::string_view bytes) { state_->update(asBytes(bytes)); }
std::optional<Sha1Digest> Sha1::finish() { return state_->finish<20>(); }

std::optional<Sha256Digest> sha256(std::span<const std::uint8_t> bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

std::optional<Ed25519PublicKey> ed25519PublicKeyFromSeed(std::span<const std::uint8_t, 32> seed)
{
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    if (key == nullptr)
        return std::nullopt;
    Ed25519PublicKey publicKey{};
    std::size_t length = publicKey.size();
    const bool made = EVP_PKEY_get_raw_public_key(key, publicKey.data(), &length) == 1 && length == publicKey.size();
    EVP_PKEY_free(key);
    if (!made)
        return std::nullopt;
    return publicKey;
}

bool randomBytes(std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

bool equalInConstantTime(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

} // namespace platform::crypto
