#include "platform/crypto.h"

#include <openssl/evp.h>

#include <cerrno>
#include <sys/random.h>

namespace platform::crypto {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    bool good = false;
};

Sha256::Sha256() : state_(std::make_unique<State>())
{
    state_->context = EVP_MD_CTX_new();
    state_->good = state_->context != nullptr
        && EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(state_->context);
}

void Sha256::update(std::span<const std::uint8_t> bytes)
{
    if (state_->good && !bytes.empty())
        state_->good = EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) == 1;
}

void Sha256::update(std::string_view bytes)
{
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<Sha256Digest> Sha256::finish()
{
    if (!state_->good)
        return std::nullopt;
    Sha256Digest digest{};
    unsigned int length = 0;
    state_->good = false;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size())
        return std::nullopt;
    return digest;
}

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

} // namespace platform::crypto
