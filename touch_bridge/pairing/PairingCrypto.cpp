#include "pairing/PairingCrypto.h"

#include "BridgeErrors.h"

#include "platform/crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace bridge::pairing {
namespace {

using KeyHandle = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

[[noreturn]] void fail(const std::string& what)
{
    throw BridgeFailure("PairingCryptoError", what);
}

void expectSize(ByteView bytes, std::size_t size, const char* what)
{
    if (bytes.size() != size)
        fail(std::string(what) + " must be " + std::to_string(size) + " bytes");
}

KeyHandle privateKey(int type, ByteView raw)
{
    expectSize(raw, kKeyBytes, "a private key");
    KeyHandle key(EVP_PKEY_new_raw_private_key(type, nullptr, raw.data(), raw.size()), &EVP_PKEY_free);
    if (!key)
        fail("the private key was refused");
    return key;
}

KeyHandle publicKey(int type, ByteView raw)
{
    expectSize(raw, kKeyBytes, "a public key");
    KeyHandle key(EVP_PKEY_new_raw_public_key(type, nullptr, raw.data(), raw.size()), &EVP_PKEY_free);
    if (!key)
        fail("the public key was refused");
    return key;
}

Bytes rawPublic(const EVP_PKEY* key)
{
    Bytes out(kKeyBytes);
    std::size_t size = out.size();
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &size) != 1 || size != kKeyBytes)
        fail("the public key could not be read");
    return out;
}

KeyPair generate(int type)
{
    KeyPair pair;
    pair.privateKey = randomBytes(kKeyBytes);
    pair.publicKey = rawPublic(privateKey(type, pair.privateKey).get());
    return pair;
}

bool chacha(bool seal, ByteView key, ByteView nonce, ByteView input, ByteView associatedData, Bytes& output,
            std::uint8_t* tag)
{
    expectSize(key, kKeyBytes, "a ChaCha20-Poly1305 key");
    expectSize(nonce, kNonceBytes, "a ChaCha20-Poly1305 nonce");
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        fail("no cipher context");
    const auto init = seal ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    const auto update = seal ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    int length = 0;
    if (init(context.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) != 1)
        fail("ChaCha20-Poly1305 did not start");
    if (!associatedData.empty()
        && update(context.get(), nullptr, &length, associatedData.data(), static_cast<int>(associatedData.size())) != 1)
        fail("ChaCha20-Poly1305 refused the associated data");
    output.assign(input.size(), 0);
    if (!input.empty() && update(context.get(), output.data(), &length, input.data(), static_cast<int>(input.size())) != 1)
        fail("ChaCha20-Poly1305 refused the input");
    if (!seal && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagBytes, tag) != 1)
        fail("ChaCha20-Poly1305 refused the tag");
    int finalLength = 0;
    if ((seal ? EVP_EncryptFinal_ex : EVP_DecryptFinal_ex)(context.get(), output.data() + output.size(), &finalLength) != 1)
        return false;
    if (seal && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagBytes, tag) != 1)
        fail("ChaCha20-Poly1305 gave no tag");
    return true;
}

} // namespace

ByteView asBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Bytes randomBytes(std::size_t count)
{
    Bytes out(count);
    if (!platform::crypto::randomBytes(out))
        fail("no random bytes");
    return out;
}

Bytes sha512(ByteView bytes)
{
    Bytes digest(64);
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha512(), nullptr) != 1 || size != 64)
        fail("SHA-512 failed");
    return digest;
}

Bytes hkdfSha512(ByteView secret, ByteView salt, ByteView info, std::size_t length)
{
    return hkdf("SHA512", secret, salt, info, length);
}

Bytes hkdf(const char* digestName, ByteView secret, ByteView salt, ByteView info, std::size_t length)
{
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), &EVP_KDF_free);
    if (!kdf)
        fail("no HKDF");
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()), &EVP_KDF_CTX_free);
    std::string digest = digestName;
    // HKDF with an empty salt uses a block of zeros (RFC 5869 2.2); OpenSSL wants it left out.
    OSSL_PARAM params[5];
    int at = 0;
    params[at++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0);
    params[at++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(secret.data()), secret.size());
    if (!salt.empty())
        params[at++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.data()), salt.size());
    params[at++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<std::uint8_t*>(info.data()), info.size());
    params[at] = OSSL_PARAM_construct_end();
    Bytes out(length);
    if (!context || EVP_KDF_derive(context.get(), out.data(), out.size(), params) != 1)
        fail(std::string("HKDF-") + digestName + " failed");
    return out;
}

KeyPair ed25519Generate()
{
    return generate(EVP_PKEY_ED25519);
}

Bytes ed25519PublicKey(ByteView key)
{
    return rawPublic(privateKey(EVP_PKEY_ED25519, key).get());
}

Bytes ed25519Sign(ByteView key, ByteView message)
{
    const KeyHandle handle = privateKey(EVP_PKEY_ED25519, key);
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    Bytes signature(kSignatureBytes);
    std::size_t size = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, handle.get()) != 1
        || EVP_DigestSign(context.get(), signature.data(), &size, message.data(), message.size()) != 1)
        fail("Ed25519 signing failed");
    return signature;
}

bool ed25519Verify(ByteView key, ByteView message, ByteView signature)
{
    if (key.size() != kKeyBytes || signature.size() != kSignatureBytes)
        return false;
    KeyHandle handle(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!handle || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, handle.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

KeyPair x25519Generate()
{
    return generate(EVP_PKEY_X25519);
}

Bytes x25519PublicKey(ByteView key)
{
    return rawPublic(privateKey(EVP_PKEY_X25519, key).get());
}

Bytes x25519SharedSecret(ByteView key, ByteView peer)
{
    const KeyHandle own = privateKey(EVP_PKEY_X25519, key);
    const KeyHandle other = publicKey(EVP_PKEY_X25519, peer);
    KeyContext context(EVP_PKEY_CTX_new(own.get(), nullptr), &EVP_PKEY_CTX_free);
    Bytes secret(kKeyBytes);
    std::size_t size = secret.size();
    // OpenSSL refuses a peer key of small order (the all-zero result, RFC 7748 6.1).
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), other.get()) != 1
        || EVP_PKEY_derive(context.get(), secret.data(), &size) != 1 || size != kKeyBytes)
        fail("X25519 key agreement failed");
    return secret;
}

Bytes chachaSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView associatedData)
{
    Bytes out;
    std::uint8_t tag[kTagBytes] = {};
    if (!chacha(true, key, nonce, plaintext, associatedData, out, tag))
        fail("ChaCha20-Poly1305 sealing failed");
    out.insert(out.end(), tag, tag + kTagBytes);
    return out;
}

std::optional<Bytes> chachaOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView associatedData)
{
    if (sealed.size() < kTagBytes)
        return std::nullopt;
    std::uint8_t tag[kTagBytes];
    std::memcpy(tag, sealed.data() + sealed.size() - kTagBytes, kTagBytes);
    Bytes out;
    if (!chacha(false, key, nonce, sealed.first(sealed.size() - kTagBytes), associatedData, out, tag))
        return std::nullopt;
    return out;
}

std::array<std::uint8_t, kNonceBytes> labelNonce(std::string_view label)
{
    std::array<std::uint8_t, kNonceBytes> nonce{};
    std::copy_n(label.begin(), std::min<std::size_t>(label.size(), 8), nonce.begin() + 4);
    return nonce;
}

std::array<std::uint8_t, kNonceBytes> counterNonce(std::uint64_t counter)
{
    std::array<std::uint8_t, kNonceBytes> nonce{};
    for (int i = 0; i < 8; ++i)
        nonce[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(counter >> (8 * i));
    return nonce;
}

} // namespace bridge::pairing
