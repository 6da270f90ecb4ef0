#include "services/PairingCertificates.h"

#include "BridgeErrors.h"

#include "platform/crypto.h"

#include <openssl/bio.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace bridge::services {
namespace {

constexpr long TenYears = 10L * 365 * 24 * 3600;

struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(OSSL_DECODER_CTX* context) const { OSSL_DECODER_CTX_free(context); }
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Certificate = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("pairing certificate: ") + what + " failed");
}

Key newRsaKey()
{
    Key key(EVP_RSA_gen(2048));
    check(key != nullptr, "RSA key generation");
    return key;
}

// The phone's key arrives as PKCS#1 ("RSA PUBLIC KEY") or as a SubjectPublicKeyInfo.
Key readPublicKey(std::string_view pem)
{
    EVP_PKEY* key = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, Free> decoder(
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr));
    const auto* data = reinterpret_cast<const unsigned char*>(pem.data());
    std::size_t size = pem.size();
    if (decoder == nullptr || OSSL_DECODER_from_data(decoder.get(), &data, &size) != 1 || key == nullptr)
        throw DeviceFailure(DeviceFailureKind::NotPaired, "the phone's DevicePublicKey is not an RSA public key");
    return Key(key);
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "certificate extension");
}

Certificate makeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                            long serial, bool authority)
{
    Certificate certificate(X509_new());
    check(certificate != nullptr, "certificate allocation");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // A day back, so a phone whose clock runs a little behind still takes the pairing.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), TenYears);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    check(X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) == 1, "issuer name");
    check(X509_set_pubkey(certificate.get(), subjectKey) == 1, "public key");
    addExtension(certificate.get(), signer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    addExtension(certificate.get(), signer, NID_key_usage,
                 authority ? "critical,keyCertSign,cRLSign,digitalSignature"
                           : "critical,digitalSignature,keyEncipherment");
    check(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "certificate signature");
    return certificate;
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string certificatePem(X509* certificate)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "certificate PEM");
    return bioText(bio.get());
}

std::string privateKeyPem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return bioText(bio.get());
}

Key readPrivateKey(const std::string& pem)
{
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    check(key != nullptr, "reading the given host key");
    return key;
}

} // namespace

PairRecord makePairRecord(std::string_view devicePublicKeyPem, std::string hostId, std::string systemBuid,
                          const std::optional<std::string>& hostPrivateKeyPem)
{
    const Key deviceKey = readPublicKey(devicePublicKeyPem);
    const Key rootKey = newRsaKey();
    const Key hostKey = hostPrivateKeyPem ? readPrivateKey(*hostPrivateKeyPem) : newRsaKey();
    const Certificate root = makeCertificate(rootKey.get(), "Root Certification Authority", nullptr, rootKey.get(), 0, true);
    const Certificate host = makeCertificate(hostKey.get(), "Host", root.get(), rootKey.get(), 1, false);
    const Certificate device = makeCertificate(deviceKey.get(), "Device", root.get(), rootKey.get(), 2, false);

    PairRecord record;
    record.hostId = std::move(hostId);
    record.systemBuid = std::move(systemBuid);
    record.rootCertificate = certificatePem(root.get());
    record.rootPrivateKey = privateKeyPem(rootKey.get());
    record.hostCertificate = certificatePem(host.get());
    record.hostPrivateKey = privateKeyPem(hostKey.get());
    record.deviceCertificate = certificatePem(device.get());
    return record;
}

std::string makeHostId()
{
    std::array<std::uint8_t, 16> bytes{};
    if (!platform::crypto::randomBytes(bytes))
        throw std::runtime_error("no random bytes for a host id");
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace bridge::services
