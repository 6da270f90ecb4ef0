// QUIC through ngtcp2 with GnuTLS as its TLS: the library links and a client connection produces
// its padded initial datagrams. Nothing is sent; the connection only exists in memory.
#include "runtime_check/BridgeRuntimeCheck.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <memory>
#include <type_traits>

namespace bridge {
namespace {

constexpr std::size_t MinimumInitialDatagram = 1200;
constexpr char Failure[] = "QUIC initial packet encryption failed";

void fail(const std::string& why)
{
    throw RuntimeCheckError(std::string(Failure) + ": " + why);
}

void randomBytes(std::uint8_t* destination, std::size_t length)
{
    if (gnutls_rnd(GNUTLS_RND_NONCE, destination, length) != 0)
        std::memset(destination, 0, length);
}

void onRand(std::uint8_t* destination, std::size_t length, const ngtcp2_rand_ctx*)
{
    randomBytes(destination, length);
}

int onNewConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token, std::size_t length, void*)
{
    std::array<std::uint8_t, NGTCP2_MAX_CIDLEN> bytes{};
    randomBytes(bytes.data(), length);
    ngtcp2_cid_init(cid, bytes.data(), length);
    randomBytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    return 0;
}

ngtcp2_cid randomCid(std::size_t length)
{
    std::array<std::uint8_t, NGTCP2_MAX_CIDLEN> bytes{};
    randomBytes(bytes.data(), length);
    ngtcp2_cid cid;
    ngtcp2_cid_init(&cid, bytes.data(), length);
    return cid;
}

ngtcp2_callbacks clientCallbacks()
{
    ngtcp2_callbacks callbacks{};
    callbacks.client_initial = ngtcp2_crypto_client_initial_cb;
    callbacks.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    callbacks.encrypt = ngtcp2_crypto_encrypt_cb;
    callbacks.decrypt = ngtcp2_crypto_decrypt_cb;
    callbacks.hp_mask = ngtcp2_crypto_hp_mask_cb;
    callbacks.recv_retry = ngtcp2_crypto_recv_retry_cb;
    callbacks.rand = onRand;
    callbacks.get_new_connection_id = onNewConnectionId;
    callbacks.update_key = ngtcp2_crypto_update_key_cb;
    callbacks.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    callbacks.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    callbacks.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    callbacks.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    return callbacks;
}

struct ConnectionDeleter {
    void operator()(ngtcp2_conn* connection) const { ngtcp2_conn_del(connection); }
};
struct SessionDeleter {
    void operator()(gnutls_session_t session) const { gnutls_deinit(session); }
};
struct CredentialsDeleter {
    void operator()(gnutls_certificate_credentials_t credentials) const
    {
        gnutls_certificate_free_credentials(credentials);
    }
};

// The connection and its TLS session point at each other: GnuTLS finds the connection through
// the reference that the crypto helpers expect as the session's pointer.
struct ClientConnection {
    std::unique_ptr<ngtcp2_conn, ConnectionDeleter> connection;
    std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, SessionDeleter> session;
    std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>, CredentialsDeleter> credentials;
    ngtcp2_crypto_conn_ref reference{};
};

void startTls(ClientConnection& client)
{
    gnutls_session_t session = nullptr;
    if (gnutls_init(&session, GNUTLS_CLIENT | GNUTLS_ENABLE_EARLY_DATA | GNUTLS_NO_END_OF_EARLY_DATA) != 0)
        fail("no TLS session");
    client.session.reset(session);
    if (ngtcp2_crypto_gnutls_configure_client_session(session) != 0)
        fail("the TLS session does not take QUIC");
    if (gnutls_priority_set_direct(session, "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3", nullptr) != 0)
        fail("TLS 1.3 is not available");
    gnutls_certificate_credentials_t credentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&credentials) != 0)
        fail("no TLS credentials");
    client.credentials.reset(credentials);
    if (gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, credentials) != 0)
        fail("the TLS credentials do not apply");
    static constexpr char H3[] = "h3";
    const gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(H3)), 2};
    if (gnutls_alpn_set_protocols(session, &alpn, 1, GNUTLS_ALPN_MANDATORY) != 0)
        fail("the ALPN protocol does not apply");
    gnutls_session_set_ptr(session, &client.reference);
    ngtcp2_conn_set_tls_native_handle(client.connection.get(), session);
}

} // namespace

void check_quic_library()
{
    if (ngtcp2_version(0) == nullptr || gnutls_check_version(nullptr) == nullptr)
        throw RuntimeCheckError("QUIC library could not be loaded");
}

void check_quic_initial_encryption()
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in remote = local;
    remote.sin_port = htons(443);
    ngtcp2_path path{};
    ngtcp2_addr_init(&path.local, reinterpret_cast<const ngtcp2_sockaddr*>(&local), sizeof local);
    ngtcp2_addr_init(&path.remote, reinterpret_cast<const ngtcp2_sockaddr*>(&remote), sizeof remote);

    ngtcp2_settings settings;
    ngtcp2_settings_default(&settings);
    settings.initial_ts = 0;
    ngtcp2_transport_params parameters;
    ngtcp2_transport_params_default(&parameters);
    parameters.initial_max_streams_bidi = 3;
    parameters.initial_max_data = 1 << 20;
    parameters.initial_max_stream_data_bidi_local = 1 << 18;

    ClientConnection client;
    client.reference.get_conn = [](ngtcp2_crypto_conn_ref* reference) {
        return static_cast<ClientConnection*>(reference->user_data)->connection.get();
    };
    client.reference.user_data = &client;
    const ngtcp2_cid destination = randomCid(18);
    const ngtcp2_cid source = randomCid(17);
    const ngtcp2_callbacks callbacks = clientCallbacks();
    ngtcp2_conn* connection = nullptr;
    if (ngtcp2_conn_client_new(&connection, &destination, &source, &path, NGTCP2_PROTO_VER_V1, &callbacks, &settings,
                               &parameters, nullptr, &client) != 0)
        fail("no client connection");
    client.connection.reset(connection);
    startTls(client);

    // The first flight is a handful of datagrams; the bound only guards against a library that
    // never stops writing.
    std::size_t datagrams = 0;
    std::array<std::uint8_t, 1500> datagram{};
    for (int round = 0; round < 64; ++round) {
        const ngtcp2_ssize written =
            ngtcp2_conn_write_pkt(connection, nullptr, nullptr, datagram.data(), datagram.size(), 0);
        if (written < 0)
            fail(ngtcp2_strerror(static_cast<int>(written)));
        if (written == 0)
            break;
        if (static_cast<std::size_t>(written) < MinimumInitialDatagram)
            fail("an initial datagram of " + std::to_string(written) + " bytes");
        ++datagrams;
    }
    if (datagrams == 0)
        fail("no initial datagram");
}

} // namespace bridge
