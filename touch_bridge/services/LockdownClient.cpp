#include "services/LockdownClient.h"

#include "BridgeErrors.h"
#include "services/PairingCertificates.h"
#include "services/UsbmuxdConnection.h"

#include "device/Base64.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace bridge::services {
namespace {

using plist::Value;

constexpr char kLabel[] = "UsbTouchBridge";

std::string textOf(const Value& reply, std::string_view key)
{
    const Value* value = reply.find(key);
    return value != nullptr && value->kind() == Value::String ? value->text() : std::string();
}

// A key's value as bytes: data decoded, text as it is.
std::string bytesOf(const Value& value)
{
    if (value.kind() == Value::Data)
        return plist::decodeBase64(value.text()).value_or(std::string());
    return value.kind() == Value::String ? value.text() : std::string();
}

// Built outside the coroutines: GCC 12 cannot keep a braced list's array in a coroutine frame.
Value::DictionaryType requestNamed(std::string name)
{
    Value::DictionaryType fields;
    fields.emplace("Request", Value(std::move(name)));
    return fields;
}

Value::DictionaryType with(Value::DictionaryType fields, std::string key, Value value)
{
    fields.insert_or_assign(std::move(key), std::move(value));
    return fields;
}

Value pairingOptions()
{
    return Value(Value::DictionaryType{{"ExtendedPairingErrors", Value(true)}});
}

bool failedWith(const std::exception_ptr& failure, DeviceFailureKind kind)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DeviceFailure& error) {
        return error.kind() == kind;
    } catch (...) {
        return false;
    }
}

} // namespace

LockdownClient::LockdownClient(std::unique_ptr<ServiceConnection> connection, LockdownOrigin origin)
    : connection_(std::move(connection)), origin_(std::move(origin))
{
}

LockdownClient::~LockdownClient() = default;

asio::awaitable<void> LockdownClient::establish(bool autopair, std::optional<Duration> pairTimeout)
{
    const std::string type = co_await query_type();
    if (type != kLockdownServiceType)
        throw DeviceFailure(DeviceFailureKind::MuxProtocol, "the lockdown port answered as " + type);
    co_await _handle_autopair(autopair, pairTimeout, std::nullopt);
    const Value values = co_await get_value(std::nullopt, std::nullopt);
    values_ = values.kind() == Value::Dictionary ? values : Value(Value::DictionaryType{});
}

asio::awaitable<Value> LockdownClient::request(Value::DictionaryType fields)
{
    const std::string name = fields.contains("Request") ? fields.at("Request").textOr("") : std::string();
    fields.insert_or_assign(std::string("Label"), Value(std::string(kLabel)));
    co_await connection_->sendPlist(Value(std::move(fields)));
    Value reply = co_await connection_->receivePlist();
    checkLockdownReply(name, reply);
    co_return reply;
}

asio::awaitable<std::string> LockdownClient::query_type()
{
    const Value reply = co_await request(requestNamed("QueryType"));
    co_return textOf(reply, "Type");
}

asio::awaitable<Value> LockdownClient::get_value(const std::optional<std::string>& domain,
                                                 const std::optional<std::string>& key)
{
    Value::DictionaryType fields = requestNamed("GetValue");
    if (domain)
        fields.emplace("Domain", Value(*domain));
    if (key)
        fields.emplace("Key", Value(*key));
    const Value reply = co_await request(std::move(fields));
    const Value* value = reply.find("Value");
    co_return value == nullptr ? Value() : *value;
}

asio::awaitable<void> LockdownClient::set_value(const std::optional<std::string>& domain, const std::string& key,
                                                Value value)
{
    Value::DictionaryType fields = with(with(requestNamed("SetValue"), "Key", Value(key)), "Value", std::move(value));
    if (domain)
        fields.emplace("Domain", Value(*domain));
    co_await request(std::move(fields));
}

asio::awaitable<std::optional<PairRecord>> LockdownClient::fetch_pair_record()
{
    pairRecordFetched_ = true;
    auto daemon = co_await UsbmuxdConnection::open();
    const auto stored = co_await daemon->readPairRecord(origin_.identifier);
    daemon->close();
    co_return stored ? pairRecordFromPlist(*stored) : std::nullopt;
}

asio::awaitable<void> LockdownClient::_handle_autopair(bool autopair, std::optional<Duration> timeout,
                                                       std::optional<std::string> privateKey)
{
    if (!pairRecordFetched_)
        pairRecord_ = co_await fetch_pair_record();
    // Each await stands alone: GCC 12 miscompiles one inside a condition.
    bool opened = false;
    if (pairRecord_)
        opened = co_await start_session();
    if (opened) {
        paired_ = true;
        co_return;
    }
    if (!autopair)
        co_return;
    co_await pair(timeout, privateKey);
    opened = co_await start_session();
    if (!opened)
        throw DeviceFailure(DeviceFailureKind::NotPaired, "the phone did not accept the new pairing");
    paired_ = true;
}

asio::awaitable<void> LockdownClient::pair(std::optional<Duration> timeout, const std::optional<std::string>& hostPrivateKey)
{
    const std::string devicePublicKey = bytesOf(co_await get_value(std::nullopt, "DevicePublicKey"));
    if (devicePublicKey.empty())
        throw DeviceFailure(DeviceFailureKind::NotPaired, "the phone gave no DevicePublicKey");
    std::string wifiAddress;
    try {
        wifiAddress = bytesOf(co_await get_value(std::nullopt, "WiFiAddress"));
    } catch (const BridgeFailure&) {
        // A phone without Wi-Fi pairs all the same.
    }
    PairRecord record = makePairRecord(devicePublicKey, makeHostId(), origin_.systemBuid, hostPrivateKey);
    record.wifiMacAddress = wifiAddress;

    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(Duration::zero());
    Value reply;
    for (;;) {
        std::exception_ptr failure;
        try {
            reply = co_await request(with(with(with(requestNamed("Pair"), "PairRecord", pairRequestRecord(record)),
                                               "PairingOptions", pairingOptions()),
                                          "ProtocolVersion", Value("2")));
        } catch (const DeviceFailure&) {
            failure = std::current_exception();
        }
        if (!failure)
            break;
        if (!timeout || !failedWith(failure, DeviceFailureKind::PairingDialogPending)
            || std::chrono::steady_clock::now() + PairRetryInterval > deadline)
            std::rethrow_exception(failure);
        asio::steady_timer pause(co_await asio::this_coro::executor, PairRetryInterval);
        co_await pause.async_wait(asio::use_awaitable);
    }
    if (const Value* escrow = reply.find("EscrowBag"))
        record.escrowBag = bytesOf(*escrow);

    auto daemon = co_await UsbmuxdConnection::open();
    co_await daemon->savePairRecord(origin_.identifier, origin_.deviceId, pairRecordToPlist(record));
    daemon->close();
    pairRecord_ = std::move(record);
    pairRecordFetched_ = true;
}

asio::awaitable<void> LockdownClient::validate_pair()
{
    if (!pairRecord_)
        throw DeviceFailure(DeviceFailureKind::NotPaired, "no pair record for this phone");
    co_await request(with(with(requestNamed("ValidatePair"), "PairRecord", pairRequestRecord(*pairRecord_)),
                          "ProtocolVersion", Value("2")));
}

asio::awaitable<bool> LockdownClient::start_session()
{
    if (!pairRecord_)
        co_return false;
    Value reply;
    try {
        reply = co_await request(with(with(requestNamed("StartSession"), "HostID", Value(pairRecord_->hostId)),
                                      "SystemBUID", Value(pairRecord_->systemBuid)));
    } catch (const DeviceFailure& error) {
        if (error.kind() != DeviceFailureKind::NotPaired)
            throw;
        co_return false;
    }
    sessionId_ = textOf(reply, "SessionID");
    const Value* ssl = reply.find("EnableSessionSSL");
    if (ssl != nullptr && ssl->kind() == Value::Boolean && ssl->boolean())
        co_await connection_->startTls(*pairRecord_);
    co_return true;
}

asio::awaitable<ServiceAttributes> LockdownClient::start_service_attributes(const std::string& name, bool escrowBag)
{
    Value::DictionaryType fields = with(requestNamed("StartService"), "Service", Value(name));
    if (escrowBag) {
        if (!pairRecord_ || pairRecord_->escrowBag.empty())
            throw DeviceFailure(DeviceFailureKind::NotPaired, "the pair record holds no escrow bag");
        fields.emplace("EscrowBag", Value::data(plist::encodeBase64(pairRecord_->escrowBag)));
    }
    const Value reply = co_await request(std::move(fields));
    co_return serviceAttributesFromReply(reply, name);
}

asio::awaitable<void> LockdownClient::goodbye()
{
    co_await request(requestNamed("Goodbye"));
}

asio::awaitable<void> LockdownClient::close()
{
    co_await connection_->close();
}

std::string LockdownClient::udid() const
{
    const Value* udid = values_.find("UniqueDeviceID");
    return udid != nullptr && udid->kind() == Value::String ? udid->text() : origin_.identifier;
}

} // namespace bridge::services
