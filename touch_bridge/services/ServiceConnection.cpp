#include "services/ServiceConnection.h"

#include "BridgeErrors.h"
#include "services/LockdownReply.h"

#include "device/LockdownFrame.h"

#include <asio/buffer.hpp>
#include <asio/read.hpp>
#include <asio/ssl/error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace bridge::services {
namespace {

bool isPeerEnd(const std::system_error& error)
{
    return error.code() == asio::error::eof || error.code() == asio::ssl::error::stream_truncated;
}

std::shared_ptr<X509> readCertificate(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* certificate = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (certificate == nullptr)
        return nullptr;
    return std::shared_ptr<X509>(certificate, X509_free);
}

[[noreturn]] void throwTerminated(const std::exception_ptr& cause)
{
    throw DeviceFailure(DeviceFailureKind::ConnectionTerminated, "the phone closed the connection", cause);
}

template <typename Stream>
asio::awaitable<std::string> readExactly(Stream& stream, std::size_t count)
{
    std::string bytes(count, '\0');
    try {
        co_await asio::async_read(stream, asio::buffer(bytes), asio::use_awaitable);
    } catch (const std::system_error& error) {
        if (isPeerEnd(error))
            throwTerminated(std::current_exception());
        throw;
    }
    co_return bytes;
}

template <typename Stream>
asio::awaitable<std::string> readSome(Stream& stream, std::size_t limit)
{
    std::string bytes(limit, '\0');
    std::size_t count = 0;
    try {
        count = co_await stream.async_read_some(asio::buffer(bytes), asio::use_awaitable);
    } catch (const std::system_error& error) {
        if (isPeerEnd(error))
            throwTerminated(std::current_exception());
        throw;
    }
    bytes.resize(count);
    co_return bytes;
}

// The connection whose pre-shared key a handshake asks for.
int pskConnectionIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

unsigned int giveClientPsk(SSL* ssl, const char*, char* identity, unsigned int maxIdentity, unsigned char* psk,
                           unsigned int maxPsk)
{
    const auto* key = static_cast<const std::vector<std::uint8_t>*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), pskConnectionIndex()));
    if (key == nullptr || key->size() > maxPsk || maxIdentity < 1)
        return 0;
    identity[0] = '\0';
    std::copy(key->begin(), key->end(), psk);
    return static_cast<unsigned int>(key->size());
}

} // namespace

ServiceConnection::ServiceConnection(StreamSocket socket) : socket_(std::move(socket)) {}

ServiceConnection::~ServiceConnection()
{
    abort();
}

asio::awaitable<void> ServiceConnection::send(std::string_view bytes)
{
    if (tls_)
        co_await asio::async_write(*tls_, asio::buffer(bytes), asio::use_awaitable);
    else
        co_await asio::async_write(socket_, asio::buffer(bytes), asio::use_awaitable);
}

asio::awaitable<std::string> ServiceConnection::receive(std::size_t count)
{
    if (tls_)
        co_return co_await readExactly(*tls_, count);
    co_return co_await readExactly(socket_, count);
}

asio::awaitable<std::string> ServiceConnection::receiveSome(std::size_t limit)
{
    if (tls_)
        co_return co_await readSome(*tls_, limit);
    co_return co_await readSome(socket_, limit);
}

asio::awaitable<void> ServiceConnection::sendPlist(const plist::Value& message)
{
    co_await send(transport::encodeLockdownFrame(plist::serialize(message)));
}

asio::awaitable<plist::Value> ServiceConnection::receivePlist()
{
    const std::string lengthBytes = co_await receive(4);
    std::size_t length = 0;
    try {
        length = transport::checkLockdownLength(lengthBytes);
    } catch (const std::exception& error) {
        throw DeviceFailure(DeviceFailureKind::MuxProtocol, error.what());
    }
    const std::string document = co_await receive(length);
    co_return parseLockdownDocument(document);
}

asio::awaitable<void> ServiceConnection::startTls(const PairRecord& record)
{
    std::shared_ptr<X509> pinned = readCertificate(record.deviceCertificate);
    if (!pinned)
        throw DeviceFailure(DeviceFailureKind::NotPaired, "the pair record holds no device certificate");
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    context->use_certificate(asio::buffer(record.hostCertificate), asio::ssl::context::pem);
    context->use_private_key(asio::buffer(record.hostPrivateKey), asio::ssl::context::pem);
    context->set_verify_mode(asio::ssl::verify_peer);
    auto stream = std::make_unique<asio::ssl::stream<StreamSocket&>>(socket_, *context);
    // The phone presents the certificate made for it when it paired with this computer: that one
    // certificate is the phone, whatever chain other pairing tools gave it (many sign with SHA-1
    // under names left empty, which no chain check would take).
    stream->set_verify_callback([pinned](bool, asio::ssl::verify_context& verified) {
        X509_STORE_CTX* store = verified.native_handle();
        if (X509_STORE_CTX_get_error_depth(store) != 0)
            return true;
        X509* presented = X509_STORE_CTX_get_current_cert(store);
        return presented != nullptr && X509_cmp(presented, pinned.get()) == 0;
    });
    co_await stream->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    tlsContext_ = std::move(context);
    tls_ = std::move(stream);
}

asio::awaitable<void> ServiceConnection::startTlsPsk(std::span<const std::uint8_t> key)
{
    pskKey_.assign(key.begin(), key.end());
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX* native = context->native_handle();
    if (SSL_CTX_set_max_proto_version(native, TLS1_2_VERSION) != 1 || SSL_CTX_set_cipher_list(native, "PSK") != 1
        || SSL_CTX_set_ex_data(native, pskConnectionIndex(), &pskKey_) != 1)
        throw BridgeFailure("TlsPskError", "OpenSSL refused the TLS-PSK settings");
    SSL_CTX_set_psk_client_callback(native, giveClientPsk);
    auto stream = std::make_unique<asio::ssl::stream<StreamSocket&>>(socket_, *context);
    co_await stream->async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    tlsContext_ = std::move(context);
    tls_ = std::move(stream);
}

asio::awaitable<void> ServiceConnection::close()
{
    if (tls_ && socket_.is_open()) {
        try {
            co_await tls_->async_shutdown(asio::use_awaitable);
        } catch (const std::system_error&) {
            // A phone that closes without its own close_notify ends the shutdown early.
        }
    }
    std::error_code ignored;
    socket_.shutdown(StreamSocket::shutdown_both, ignored);
    socket_.close(ignored);
}

void ServiceConnection::abort()
{
    std::error_code ignored;
    socket_.close(ignored);
}

} // namespace bridge::services
