#include "pairing/RemotePairingSession.h"

#include "BridgeErrors.h"
#include "pairing/OpackEncoder.h"
#include "pairing/Srp6aClient.h"

#include "device/Base64.h"
#include "platform/guid.h"
#include "platform/host_name.h"

#include <fmt/format.h>

namespace bridge::pairing {
namespace {

constexpr char kVerifyKind[] = "verifyManualPairing";
constexpr char kSetupKind[] = "setupManualPairing";
constexpr char kSetupUser[] = "Pair-Setup";
// A phone that trusts this PC over USB pairs without showing a code.
constexpr char kSetupPin[] = "000000";
constexpr int kWireProtocolVersion = 19;

[[noreturn]] void refused(const std::string& what)
{
    throw BridgeFailure("RemotePairingError", what);
}

[[noreturn]] void malformed(const std::string& what)
{
    throw BridgeFailure("RemotePairingProtocolError", what);
}

Bytes required(const Tlv8& tlv, TlvType type, const char* what)
{
    auto value = tlv.find(type);
    if (!value)
        malformed(std::string("the phone's pairing answer has no ") + what);
    return *value;
}

void expectState(const Tlv8& tlv, std::uint8_t state)
{
    if (tlv.findByte(TlvType::State) != state)
        malformed("the phone's pairing answer is not at state " + std::to_string(state));
}

Bytes concat(std::initializer_list<ByteView> parts)
{
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string text(const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::string base64(ByteView bytes)
{
    return plist::encodeBase64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

const nlohmann::json* path(const nlohmann::json& root, std::initializer_list<const char*> keys)
{
    const nlohmann::json* at = &root;
    for (const char* key : keys) {
        if (!at->is_object())
            return nullptr;
        const auto found = at->find(key);
        if (found == at->end())
            return nullptr;
        at = &*found;
    }
    return at;
}

// Built outside the coroutines: GCC 12 cannot take nested braced lists across a co_await.
nlohmann::json handshakeRequest()
{
    nlohmann::json options = {{"hostOptions", {{"attemptPairVerify", true}}}, {"wireProtocolVersion", kWireProtocolVersion}};
    return {{"request", {{"_0", {{"handshake", {{"_0", options}}}}}}}};
}

nlohmann::json verifyFailedEvent()
{
    return {{"event", {{"_0", {{"pairVerifyFailed", nlohmann::json::object()}}}}}};
}

nlohmann::json createListenerRequest(const std::string& key)
{
    nlohmann::json listener = {{"key", key}, {"transportProtocolType", "tcp"}};
    return {{"request", {{"_0", {{"createListener", listener}}}}}};
}

// What the phone keeps of this PC beside its key, sent with the host's identity in pair setup:
// the names it shows and the host's identifiers (the radio addresses are made up: this PC is
// reached over the network only).
Bytes hostInfo(const std::string& hostIdentifier)
{
    Bytes mac = randomBytes(6);
    mac[0] = static_cast<std::uint8_t>((mac[0] | 0x02) & 0xFE); // locally administered, unicast
    std::string btAddr;
    for (const std::uint8_t byte : mac)
        btAddr += fmt::format("{}{:02X}", btAddr.empty() ? "" : ":", byte);
    std::string serial;
    for (const char c : hostIdentifier)
        if (c != '-' && serial.size() < 12)
            serial += c;
    const remote::XpcDictionary info = {
        {"accountID", hostIdentifier},
        {"altIRK", randomBytes(16)},
        {"btAddr", btAddr},
        {"mac", mac},
        {"model", "computer-model"},
        {"name", platform::hostName().value_or("Tavrin")},
        {"remotepairing_serial_number", serial},
    };
    return encodeOpack(info);
}

std::string newHostIdentifier()
{
    const auto guid = platform::guid::create();
    if (!guid)
        refused("no identifier could be made for this PC");
    const std::string braced = platform::guid::toRegistryText(*guid);
    return braced.substr(1, braced.size() - 2);
}

} // namespace

RemotePairingCompleted::RemotePairingCompleted(const std::string& identifier)
    : BridgeFailure("RemotePairingCompletedError",
                    "a new RemotePairing record for " + identifier + " was made; the phone closes this connection")
{
}

RemotePairingSession::RemotePairingSession(services::ServiceConnection& connection, RemotePairingRecords records,
                                           std::string identifier)
    : connection_(connection), records_(std::move(records)), identifier_(std::move(identifier))
{
}

asio::awaitable<nlohmann::json> RemotePairingSession::receiveAny()
{
    for (;;) {
        if (auto document = reader_.next())
            co_return std::move(*document);
        const std::string bytes = co_await connection_.receiveSome(65536);
        reader_.feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
}

asio::awaitable<void> RemotePairingSession::sendPlain(const nlohmann::json& body)
{
    const auto frame = encodePairingFrame(plainEnvelope(body, sequence_++));
    co_await connection_.send(std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
}

asio::awaitable<nlohmann::json> RemotePairingSession::receivePlain()
{
    const nlohmann::json envelope = co_await receiveAny();
    auto body = plainBody(envelope);
    if (!body)
        malformed("the phone sent an encrypted message before verification");
    co_return std::move(*body);
}

asio::awaitable<Tlv8> RemotePairingSession::exchange(const Tlv8& tlv, const std::string& kind, bool startNewSession)
{
    co_await sendPlain(pairingDataEvent(tlv.encode(), kind, startNewSession));
    for (;;) {
        const nlohmann::json body = co_await receivePlain();
        if (path(body, {"event", "_0", "pairingRejectedWithError"}) != nullptr)
            refused("the phone rejected the pairing");
        const auto data = pairingData(body);
        if (!data)
            continue; // other events (device information, consent prompts) carry no step
        auto answer = Tlv8::decode(*data);
        if (!answer)
            malformed("the phone's pairing data is not TLV8");
        co_return std::move(*answer);
    }
}

asio::awaitable<void> RemotePairingSession::handshake()
{
    co_await sendPlain(handshakeRequest());
    const nlohmann::json body = co_await receivePlain();
    const auto* info = path(body, {"response", "_1", "handshake", "_0", "peerDeviceInfo"});
    if (info == nullptr)
        malformed("the phone's handshake answer has no device information");
    if (const auto* identifier = path(*info, {"identifier"}); identifier_.empty() && identifier && identifier->is_string())
        identifier_ = identifier->get<std::string>();
}

asio::awaitable<void> RemotePairingSession::connect(bool autopair)
{
    co_await handshake();
    const auto record = identifier_.empty() ? std::nullopt : records_.load(identifier_);
    if (record && co_await verify(*record)) {
        verified_ = true;
        co_return;
    }
    if (!autopair)
        refused(record ? "the phone did not accept this PC's RemotePairing record"
                       : "this PC has no RemotePairing record for the phone");
    if (record)
        co_await sendPlain(verifyFailedEvent());
    co_await setup();
    throw RemotePairingCompleted(identifier_);
}

asio::awaitable<bool> RemotePairingSession::verify(const RemotePairingRecord& record)
{
    const KeyPair ephemeral = x25519Generate();
    Tlv8 first;
    first.add(TlvType::State, 1).add(TlvType::PublicKey, ephemeral.publicKey);
    const Tlv8 second = co_await exchange(first, kVerifyKind, true);
    if (second.find(TlvType::Error))
        co_return false;
    expectState(second, 2);
    const Bytes devicePublic = required(second, TlvType::PublicKey, "public key");
    const Bytes shared = x25519SharedSecret(ephemeral.privateKey, devicePublic);
    const Bytes key = hkdfSha512(shared, asBytes(labels::kVerifyEncryptSalt), asBytes(labels::kVerifyEncryptInfo), kKeyBytes);
    const auto opened = chachaOpen(key, labelNonce("PV-Msg02"), required(second, TlvType::EncryptedData, "encrypted data"));
    if (!opened)
        refused("the phone's verification message does not open");
    const auto inner = Tlv8::decode(*opened);
    if (!inner)
        malformed("the phone's verification message is not TLV8");
    const Bytes deviceIdentifier = required(*inner, TlvType::Identifier, "identifier");
    if (text(deviceIdentifier) != record.identifier)
        refused("the phone that answered is not the one of the record");
    if (!ed25519Verify(record.devicePublicKey, concat({devicePublic, deviceIdentifier, ephemeral.publicKey}),
                       required(*inner, TlvType::Signature, "signature")))
        refused("the phone's verification signature does not check");

    const Bytes signature = ed25519Sign(record.hostPrivateKey, concat({ephemeral.publicKey, asBytes(record.hostIdentifier), devicePublic}));
    Tlv8 proof;
    proof.add(TlvType::Identifier, asBytes(record.hostIdentifier)).add(TlvType::Signature, signature);
    Tlv8 third;
    third.add(TlvType::State, 3).add(TlvType::EncryptedData, chachaSeal(key, labelNonce("PV-Msg03"), proof.encode()));
    const Tlv8 fourth = co_await exchange(third, kVerifyKind, false);
    if (fourth.find(TlvType::Error))
        co_return false;
    expectState(fourth, 4);
    clientKey_ = hkdfSha512(shared, {}, asBytes(labels::kClientMain), kKeyBytes);
    serverKey_ = hkdfSha512(shared, {}, asBytes(labels::kServerMain), kKeyBytes);
    co_return true;
}

asio::awaitable<void> RemotePairingSession::setup()
{
    Tlv8 first;
    first.add(TlvType::Method, 0).add(TlvType::State, 1);
    const Tlv8 second = co_await exchange(first, kSetupKind, true);
    if (second.find(TlvType::Error))
        refused("the phone refused to start pairing");
    expectState(second, 2);
    Srp6aClient srp(SrpGroup::rfc5054Group3072(), SrpHash::Sha512, kSetupUser, kSetupPin);
    if (!srp.processChallenge(required(second, TlvType::Salt, "salt"), required(second, TlvType::PublicKey, "public key")))
        refused("the phone's SRP challenge is unsafe");

    Tlv8 third;
    third.add(TlvType::State, 3).add(TlvType::PublicKey, srp.publicValue()).add(TlvType::Proof, srp.proof());
    const Tlv8 fourth = co_await exchange(third, kSetupKind, false);
    if (fourth.find(TlvType::Error))
        refused("the phone did not accept this PC's SRP proof");
    expectState(fourth, 4);
    if (!srp.verifyServerProof(required(fourth, TlvType::Proof, "proof")))
        refused("the phone's SRP proof does not check");

    const Bytes& sessionKey = srp.sessionKey();
    const Bytes key = hkdfSha512(sessionKey, asBytes(labels::kSetupEncryptSalt), asBytes(labels::kSetupEncryptInfo), kKeyBytes);
    RemotePairingRecord record;
    const KeyPair longTerm = ed25519Generate();
    record.hostIdentifier = newHostIdentifier();
    record.hostPrivateKey = longTerm.privateKey;
    record.hostPublicKey = longTerm.publicKey;
    const Bytes controllerX =
        hkdfSha512(sessionKey, asBytes(labels::kControllerSignSalt), asBytes(labels::kControllerSignInfo), kKeyBytes);
    Tlv8 identity;
    identity.add(TlvType::Identifier, asBytes(record.hostIdentifier))
        .add(TlvType::PublicKey, record.hostPublicKey)
        .add(TlvType::Signature,
             ed25519Sign(record.hostPrivateKey, concat({controllerX, asBytes(record.hostIdentifier), record.hostPublicKey})))
        .add(TlvType::Info, hostInfo(record.hostIdentifier));
    Tlv8 fifth;
    fifth.add(TlvType::State, 5).add(TlvType::EncryptedData, chachaSeal(key, labelNonce("PS-Msg05"), identity.encode()));
    const Tlv8 sixth = co_await exchange(fifth, kSetupKind, false);
    if (sixth.find(TlvType::Error))
        refused("the phone did not accept this PC's identity");
    expectState(sixth, 6);
    const auto opened = chachaOpen(key, labelNonce("PS-Msg06"), required(sixth, TlvType::EncryptedData, "encrypted data"));
    if (!opened)
        refused("the phone's identity does not open");
    const auto device = Tlv8::decode(*opened);
    if (!device)
        malformed("the phone's identity is not TLV8");
    const Bytes deviceIdentifier = required(*device, TlvType::Identifier, "identifier");
    record.devicePublicKey = required(*device, TlvType::PublicKey, "public key");
    const Bytes accessoryX =
        hkdfSha512(sessionKey, asBytes(labels::kAccessorySignSalt), asBytes(labels::kAccessorySignInfo), kKeyBytes);
    if (!ed25519Verify(record.devicePublicKey, concat({accessoryX, deviceIdentifier, record.devicePublicKey}),
                       required(*device, TlvType::Signature, "signature")))
        refused("the phone's identity signature does not check");
    record.identifier = text(deviceIdentifier);
    records_.save(record);
    identifier_ = record.identifier;
}

asio::awaitable<nlohmann::json> RemotePairingSession::request(const nlohmann::json& body)
{
    if (!verified_)
        refused("the RemotePairing channel is not verified yet");
    const std::string plain = body.dump();
    const auto nonce = counterNonce(sentBoxes_++);
    const auto frame = encodePairingFrame(encryptedEnvelope(base64(chachaSeal(clientKey_, nonce, asBytes(plain))), sequence_++));
    co_await connection_.send(std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
    for (;;) {
        const nlohmann::json envelope = co_await receiveAny();
        const auto box = encryptedBox(envelope);
        if (!box)
            continue; // plain events between requests carry nothing for the host
        const auto sealed = plist::decodeBase64(*box);
        if (!sealed)
            malformed("the phone's encrypted message is not Base64");
        const auto opened = chachaOpen(serverKey_, counterNonce(receivedBoxes_++), asBytes(*sealed));
        if (!opened)
            refused("the phone's encrypted message does not open");
        nlohmann::json answer = nlohmann::json::parse(opened->begin(), opened->end(), nullptr, false);
        const auto* response = path(answer, {"response", "_1"});
        if (response == nullptr)
            malformed("the phone's encrypted answer is not a response");
        co_return *response;
    }
}

asio::awaitable<std::uint16_t> RemotePairingSession::createListener(ByteView key)
{
    const nlohmann::json answer = co_await request(createListenerRequest(base64(key)));
    const auto* port = path(answer, {"createListener", "port"});
    if (port == nullptr || !port->is_number_unsigned() || port->get<std::uint64_t>() == 0 || port->get<std::uint64_t>() > 65535)
        malformed("the phone's listener answer has no port");
    co_return static_cast<std::uint16_t>(port->get<std::uint64_t>());
}

} // namespace bridge::pairing
