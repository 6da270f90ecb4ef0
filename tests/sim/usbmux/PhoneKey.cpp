#include "sim/usbmux/PhoneKey.h"

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

namespace tavrin::sim {
namespace {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("simulated phone key: ") + what);
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

PhoneKey makeKey()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    check(key != nullptr, "RSA key generation failed");
    PhoneKey result;

    std::unique_ptr<OSSL_ENCODER_CTX, decltype(&OSSL_ENCODER_CTX_free)> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key.get(), EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr),
        OSSL_ENCODER_CTX_free);
    unsigned char* data = nullptr;
    std::size_t size = 0;
    check(encoder && OSSL_ENCODER_to_data(encoder.get(), &data, &size) == 1, "public key PEM failed");
    result.publicKeyPem.assign(reinterpret_cast<const char*>(data), size);
    OPENSSL_free(data);

    std::unique_ptr<BIO, decltype(&BIO_free)> privateBio(BIO_new(BIO_s_mem()), BIO_free);
    check(PEM_write_bio_PrivateKey(privateBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "private key PEM failed");
    result.privateKeyPem = bioText(privateBio.get());

    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600L * 24 * 365);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Simulated iPhone"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
    X509_set_pubkey(certificate.get(), key.get());
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "certificate signature failed");
    std::unique_ptr<BIO, decltype(&BIO_free)> certificateBio(BIO_new(BIO_s_mem()), BIO_free);
    check(PEM_write_bio_X509(certificateBio.get(), certificate.get()) == 1, "certificate PEM failed");
    result.selfSignedCertificatePem = bioText(certificateBio.get());
    return result;
}

} // namespace

const PhoneKey& simulatedPhoneKey()
{
    static const PhoneKey key = makeKey();
    return key;
}

} // namespace tavrin::sim
