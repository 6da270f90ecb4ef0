// AES-GCM and the certificate-authority store, both through OpenSSL as the bridge's TLS uses it.
#include "runtime_check/BridgeRuntimeCheck.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <memory>

namespace bridge {
namespace {

constexpr std::size_t ProbeTextBytes = 620;
constexpr std::size_t TagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::array<unsigned char, 32> probeKey()
{
    std::array<unsigned char, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(0xA0 + i);
    return key;
}

std::array<unsigned char, 12> probeNonce()
{
    std::array<unsigned char, 12> nonce{};
    for (std::size_t i = 0; i < nonce.size(); ++i)
        nonce[i] = static_cast<unsigned char>(0x10 + i);
    return nonce;
}

std::string probeText()
{
    std::string text;
    while (text.size() < ProbeTextBytes)
        text += "The bridge proves its AES-GCM before it needs it. ";
    text.resize(ProbeTextBytes);
    return text;
}

// Encrypts (or decrypts) `input` under the probe key and nonce with "probe" as associated data.
bool gcm(bool encrypt, const std::string& input, std::string& output, std::array<unsigned char, TagBytes>& tag)
{
    static constexpr unsigned char Aad[] = {'p', 'r', 'o', 'b', 'e'};
    const auto key = probeKey();
    const auto nonce = probeNonce();
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return false;
    const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    int length = 0;
    output.assign(input.size(), '\0');
    if (init(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1
        || init(context.get(), nullptr, nullptr, key.data(), nonce.data()) != 1
        || update(context.get(), nullptr, &length, Aad, sizeof Aad) != 1
        || update(context.get(), reinterpret_cast<unsigned char*>(output.data()), &length,
                  reinterpret_cast<const unsigned char*>(input.data()), static_cast<int>(input.size()))
               != 1)
        return false;
    if (!encrypt && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagBytes, tag.data()) != 1)
        return false;
    int finalLength = 0;
    const bool finished = encrypt ? EVP_EncryptFinal_ex(context.get(), nullptr, &finalLength) == 1
                                  : EVP_DecryptFinal_ex(context.get(), nullptr, &finalLength) == 1;
    if (!finished)
        return false;
    return !encrypt || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagBytes, tag.data()) == 1;
}

} // namespace

void check_aes_gcm_roundtrip()
{
    const std::string text = probeText();
    std::string sealed;
    std::string opened;
    std::array<unsigned char, TagBytes> tag{};
    if (!gcm(true, text, sealed, tag) || sealed == text || !gcm(false, sealed, opened, tag) || opened != text)
        throw RuntimeCheckError("AES-GCM roundtrip failed");
}

void check_ca_store(const std::string& bundle)
{
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    if (!context || SSL_CTX_load_verify_locations(context.get(), bundle.c_str(), nullptr) != 1)
        throw RuntimeCheckError("the certificate store is empty: " + bundle + " could not be read");
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.get()));
    int certificates = 0;
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509)
            ++certificates;
    }
    if (certificates == 0)
        throw RuntimeCheckError("the certificate store is empty: " + bundle + " holds no CA certificate");
}

} // namespace bridge
