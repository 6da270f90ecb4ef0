#include "sim/usbmux/SimTlsServer.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <stdexcept>

namespace tavrin::sim {

struct SimTlsServer::State {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* incoming = nullptr;
    BIO* outgoing = nullptr;
    bool peerClosed = false;
};

namespace {

[[noreturn]] void fail(const char* what)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw std::runtime_error(std::string("simulated phone TLS: ") + what + ": " + text);
}

} // namespace

SimTlsServer::SimTlsServer(const std::string& certificatePem, const std::string& privateKeyPem)
    : state_(std::make_unique<State>())
{
    state_->context = SSL_CTX_new(TLS_server_method());
    if (state_->context == nullptr)
        fail("context");
    BIO* certificateBio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
    X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
    BIO_free(certificateBio);
    BIO* keyBio = BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool loaded = certificate != nullptr && key != nullptr
        && SSL_CTX_use_certificate(state_->context, certificate) == 1
        && SSL_CTX_use_PrivateKey(state_->context, key) == 1;
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!loaded)
        fail("certificate");
    state_->ssl = SSL_new(state_->context);
    state_->incoming = BIO_new(BIO_s_mem());
    state_->outgoing = BIO_new(BIO_s_mem());
    SSL_set_bio(state_->ssl, state_->incoming, state_->outgoing);
    SSL_set_accept_state(state_->ssl);
}

SimTlsServer::~SimTlsServer()
{
    SSL_free(state_->ssl);
    SSL_CTX_free(state_->context);
}

std::string SimTlsServer::feed(std::string_view bytes)
{
    BIO_write(state_->incoming, bytes.data(), static_cast<int>(bytes.size()));
    std::string plaintext;
    char buffer[16384];
    for (;;) {
        const int count = SSL_read(state_->ssl, buffer, sizeof buffer);
        if (count > 0) {
            plaintext.append(buffer, static_cast<std::size_t>(count));
            continue;
        }
        const int error = SSL_get_error(state_->ssl, count);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            break;
        if (error == SSL_ERROR_ZERO_RETURN) {
            // The client's close_notify is answered with the phone's own.
            state_->peerClosed = true;
            SSL_shutdown(state_->ssl);
            break;
        }
        fail("read");
    }
    return plaintext;
}

void SimTlsServer::write(std::string_view plaintext)
{
    if (plaintext.empty())
        return;
    if (SSL_write(state_->ssl, plaintext.data(), static_cast<int>(plaintext.size())) <= 0)
        fail("write");
}

std::string SimTlsServer::takeOutput()
{
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const int count = BIO_read(state_->outgoing, buffer, sizeof buffer);
        if (count <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

bool SimTlsServer::closedByPeer() const
{
    return state_->peerClosed;
}

} // namespace tavrin::sim
