#include "sim/usbmux/LockdownSession.h"

#include "sim/usbmux/LockdownService.h"
#include "sim/usbmux/PhoneKey.h"
#include "sim/usbmux/PlistFrames.h"
#include "sim/usbmux/SimTlsServer.h"

#include "device/Base64.h"
#include "device/LockdownFrame.h"

#include <algorithm>
#include <functional>
#include <random>

namespace tavrin::sim {
namespace {

using plist::Value;

constexpr std::string_view kAmfiDomain = "com.apple.security.mac.amfi";
constexpr std::string_view kWirelessLockdownDomain = "com.apple.mobile.wireless_lockdown";
constexpr std::string_view kWifiSyncKey = "EnableWifiConnections";

Value dictionary(std::initializer_list<std::pair<const std::string, Value>> entries)
{
    return Value(Value::DictionaryType(entries));
}

Value failure(const std::string& request, const std::string& error)
{
    return dictionary({{"Error", Value(error)}, {"Request", Value(request)}});
}

std::string textOf(const Value& message, std::string_view key)
{
    const Value* value = message.find(key);
    return value == nullptr ? std::string() : value->textOr("");
}

std::string bytesOf(const Value* value)
{
    if (value == nullptr)
        return {};
    if (value->kind() == Value::Data)
        return plist::decodeBase64(value->text()).value_or(std::string());
    return value->textOr("");
}

// The certificate the phone presents to a host: the one that host made for it when they paired.
std::unique_ptr<SimTlsServer> tlsFor(const SimulatedPhone& phone, const std::optional<std::string>& hostId)
{
    const PhoneKey& key = simulatedPhoneKey();
    std::string certificate = key.selfSignedCertificatePem;
    {
        std::lock_guard guard(phone.trustStore->lock);
        const std::optional<std::string> host = hostId ? hostId : phone.trustStore->sessionHost;
        if (host) {
            const auto found = phone.trustStore->pairedHosts.find(*host);
            if (found != phone.trustStore->pairedHosts.end() && !found->second.empty())
                certificate = found->second;
        }
    }
    return std::make_unique<SimTlsServer>(certificate, key.privateKeyPem);
}

void append(std::vector<std::uint8_t>& out, std::string_view bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A TLS alert record (a close_notify the client sends as it leaves TLS).
bool startsWithTlsAlert(std::string_view bytes)
{
    return bytes.size() >= 5 && static_cast<std::uint8_t>(bytes[0]) == 0x15 && bytes[1] == 0x03;
}

class LockdownSessionService final : public PortService {
public:
    explicit LockdownSessionService(SimulatedPhone phone) : phone_(std::move(phone)) {}

    PortServiceOutput received(std::span<const std::uint8_t> bytes) override
    {
        PortServiceOutput output;
        if (stalled_)
            return output;
        std::string_view incoming(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (tls_) {
            try {
                plain_ += tls_->feed(incoming);
            } catch (const std::exception&) {
                output.close = true;
                return output;
            }
        } else {
            if (leavingTls_ && startsWithTlsAlert(incoming)) {
                const std::size_t record = 5 + (static_cast<std::uint8_t>(incoming[3]) << 8 | static_cast<std::uint8_t>(incoming[4]));
                incoming.remove_prefix(std::min(record, incoming.size()));
            }
            leavingTls_ = false;
            plain_.append(incoming);
        }
        std::string replies;
        for (;;) {
            Value request;
            const FrameRead read = takePlistFrame(plain_, request);
            if (read == FrameRead::Broken)
                output.close = true;
            if (read != FrameRead::Complete)
                break;
            const bool tlsBefore = tls_ != nullptr;
            const LockdownAnswer answer = answer_(request);
            std::string frame;
            if (answer.reply)
                frame = transport::encodeLockdownFrame(plist::serialize(*answer.reply));
            if (answer.step == LockdownStep::BadLengthThenStall)
                frame.append(4, '\0');
            emit(output, frame, tlsBefore);
            if (startTls_) {
                startTls_ = false;
                tls_ = tlsFor(phone_, sessionHost_);
            }
            if (stopTls_) {
                stopTls_ = false;
                tls_.reset();
                leavingTls_ = true;
            }
            if (answer.step == LockdownStep::End) {
                output.close = true;
                break;
            }
            if (answer.step != LockdownStep::Continue) {
                stalled_ = true;
                break;
            }
        }
        if (tls_) {
            append(output.bytes, tls_->takeOutput());
            output.close = output.close || tls_->closedByPeer();
        }
        return output;
    }

private:
    void emit(PortServiceOutput& output, const std::string& frame, bool underTls)
    {
        if (underTls && tls_) {
            tls_->write(frame);
            append(output.bytes, tls_->takeOutput());
        } else {
            append(output.bytes, frame);
        }
    }

    LockdownAnswer answer_(const Value& request)
    {
        const std::string name = textOf(request, "Request");
        PhoneTrust& trust = *phone_.trustStore;
        if (name == "Pair")
            return {pair(request)};
        if (name == "ValidatePair") {
            const Value* record = request.find("PairRecord");
            const std::string host = record == nullptr ? std::string() : textOf(*record, "HostID");
            if (!trust.knows(host))
                return {failure(name, "InvalidHostID")};
            return {dictionary({{"Request", Value(name)}})};
        }
        if (name == "StartSession") {
            const std::string host = textOf(request, "HostID");
            if (!trust.knows(host))
                return {failure(name, "InvalidHostID")};
            {
                std::lock_guard guard(trust.lock);
                trust.sessionHost = host;
                ++trust.sessions;
            }
            sessionHost_ = host;
            startTls_ = true;
            return {dictionary({{"EnableSessionSSL", Value(true)},
                                {"Request", Value(name)},
                                {"SessionID", Value("SIM-SESSION-" + std::to_string(trust.sessions))}})};
        }
        if (name == "StopSession") {
            if (!tls_)
                return {failure(name, "NoRunningSession")};
            stopTls_ = true;
            sessionHost_.reset();
            return {dictionary({{"Request", Value(name)}})};
        }
        if (name == "StartService")
            return {startService(request)};
        if (name == "SetValue") {
            if (!tls_)
                return {failure(name, "NoRunningSession")};
            const Value* value = request.find("Value");
            if (!phone_.wifiSyncSettable && textOf(request, "Domain") == kWirelessLockdownDomain
                && textOf(request, "Key") == kWifiSyncKey)
                return {dictionary({{"Request", Value(name)}})};
            std::lock_guard guard(trust.lock);
            trust.setValues[textOf(request, "Domain") + "/" + textOf(request, "Key")] = value ? *value : Value();
            return {dictionary({{"Request", Value(name)}})};
        }
        if (name == "GetValue" && (request.find("Domain") != nullptr || isKeyOfPairing(request)))
            return {domainValue(request)};
        return answerLockdown(phone_, request);
    }

    static bool isKeyOfPairing(const Value& request)
    {
        const std::string key = textOf(request, "Key");
        return key == "DevicePublicKey" || key == "WiFiAddress";
    }

    Value domainValue(const Value& request)
    {
        const std::string key = textOf(request, "Key");
        const std::string domain = textOf(request, "Domain");
        if (domain.empty() && key == "DevicePublicKey")
            return dictionary({{"Key", Value(key)},
                               {"Request", Value("GetValue")},
                               {"Value", Value::data(plist::encodeBase64(simulatedPhoneKey().publicKeyPem))}});
        if (domain.empty() && key == "WiFiAddress")
            return dictionary({{"Key", Value(key)}, {"Request", Value("GetValue")}, {"Value", Value("02:00:00:5e:00:01")}});
        std::optional<Value> value;
        {
            std::lock_guard guard(phone_.trustStore->lock);
            const auto found = phone_.trustStore->setValues.find(domain + "/" + key);
            if (found != phone_.trustStore->setValues.end())
                value = found->second;
        }
        if (!value && domain == kAmfiDomain && key == "DeveloperModeStatus")
            value = Value(phone_.developerMode);
        if (!value && domain == kWirelessLockdownDomain && key == kWifiSyncKey && phone_.wifiSync)
            value = Value(*phone_.wifiSync);
        if (!value)
            return dictionary({{"Error", Value("MissingValue")}, {"Key", Value(key)}, {"Request", Value("GetValue")}});
        return dictionary({{"Key", Value(key)}, {"Request", Value("GetValue")}, {"Value", *value}});
    }

    Value pair(const Value& request)
    {
        PhoneTrust& trust = *phone_.trustStore;
        int attempt = 0;
        {
            std::lock_guard guard(trust.lock);
            attempt = ++trust.pairRequests;
        }
        switch (phone_.trust) {
        case TrustAnswer::Pending: return failure("Pair", "PairingDialogResponsePending");
        case TrustAnswer::Deny: return failure("Pair", "UserDeniedPairing");
        case TrustAnswer::Locked: return failure("Pair", "PasswordProtected");
        case TrustAnswer::Accept: break;
        }
        if (attempt <= phone_.pendingPairAnswers)
            return failure("Pair", "PairingDialogResponsePending");
        const Value* record = request.find("PairRecord");
        const std::string host = record == nullptr ? std::string() : textOf(*record, "HostID");
        const std::string deviceCertificate = record == nullptr ? std::string() : bytesOf(record->find("DeviceCertificate"));
        if (host.empty() || deviceCertificate.empty())
            return failure("Pair", "InvalidPairRecord");
        {
            std::lock_guard guard(trust.lock);
            trust.pairedHosts[host] = deviceCertificate;
        }
        std::string escrow(32, '\0');
        std::mt19937 random(static_cast<std::uint32_t>(attempt));
        for (char& c : escrow)
            c = static_cast<char>(random());
        return dictionary({{"EscrowBag", Value::data(plist::encodeBase64(escrow))}, {"Request", Value("Pair")}});
    }

    Value startService(const Value& request)
    {
        if (!tls_)
            return failure("StartService", "NoRunningSession");
        const std::string name = textOf(request, "Service");
        for (const SimulatedService& service : phone_.services) {
            if (service.name != name)
                continue;
            {
                std::lock_guard guard(phone_.trustStore->lock);
                ++phone_.trustStore->servicesStarted;
            }
            return dictionary({{"EnableServiceSSL", Value(service.ssl)},
                               {"Port", Value(static_cast<std::int64_t>(service.port))},
                               {"Request", Value("StartService")},
                               {"Service", Value(name)}});
        }
        return failure("StartService", "InvalidService");
    }

    SimulatedPhone phone_;
    std::string plain_;
    std::unique_ptr<SimTlsServer> tls_;
    std::optional<std::string> sessionHost_;
    bool startTls_ = false;
    bool stopTls_ = false;
    bool leavingTls_ = false;
    bool stalled_ = false;
};

// What a property-list service answers a request: a reply, or nothing to close the connection
// (or, with `stall`, to leave the request unanswered).
struct ServiceAnswer {
    std::optional<Value> reply;
    bool stall = false;
};
using ServiceResponder = std::function<ServiceAnswer(const Value&)>;

ServiceResponder amfiResponder(const SimulatedPhone& phone)
{
    return [reveal = phone.amfiReveal](const Value&) -> ServiceAnswer {
        switch (reveal) {
        case AmfiReveal::Accept: return {dictionary({{"success", Value(true)}})};
        case AmfiReveal::Reject: return {dictionary({{"success", Value(false)}})};
        case AmfiReveal::Close: break;
        }
        return {};
    };
}

ServiceResponder springBoardResponder(const SimulatedPhone& phone)
{
    return [script = phone.orientations, next = std::size_t{0}](const Value& request) mutable -> ServiceAnswer {
        if (textOf(request, "command") != "getInterfaceOrientation" || script.empty())
            return {dictionary({{"error", Value("UnknownCommand")}})};
        const std::int64_t orientation = script[std::min(next, script.size() - 1)];
        ++next;
        if (orientation < 0)
            return {std::nullopt, true};
        return {dictionary({{"interfaceOrientation", Value(orientation)}})};
    };
}

// A service behind its own port, under TLS when it asks for it: property-list requests with
// their replies where the phone has a responder for it, an echo of every byte otherwise.
class ServiceSession final : public PortService {
public:
    ServiceSession(SimulatedPhone phone, bool ssl, ServiceResponder responder)
        : phone_(std::move(phone)), responder_(std::move(responder))
    {
        if (ssl)
            tls_ = tlsFor(phone_, std::nullopt);
    }

    PortServiceOutput received(std::span<const std::uint8_t> bytes) override
    {
        PortServiceOutput output;
        const std::string_view incoming(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (stalled_)
            return output;
        std::string plain;
        if (tls_) {
            try {
                plain = tls_->feed(incoming);
            } catch (const std::exception&) {
                output.close = true;
                return output;
            }
        } else {
            plain.assign(incoming);
        }
        const std::string answer = responder_ ? answerRequests(plain, output.close) : plain;
        if (tls_) {
            tls_->write(answer);
            append(output.bytes, tls_->takeOutput());
            output.close = output.close || tls_->closedByPeer();
        } else {
            append(output.bytes, answer);
        }
        return output;
    }

private:
    std::string answerRequests(const std::string& plain, bool& close)
    {
        pending_ += plain;
        std::string answers;
        while (!stalled_) {
            Value request;
            const FrameRead read = takePlistFrame(pending_, request);
            if (read == FrameRead::Broken)
                close = true;
            if (read != FrameRead::Complete)
                break;
            const ServiceAnswer answer = responder_(request);
            if (answer.stall) {
                stalled_ = true;
                break;
            }
            if (!answer.reply) {
                close = true;
                break;
            }
            answers += transport::encodeLockdownFrame(plist::serialize(*answer.reply));
        }
        return answers;
    }

    SimulatedPhone phone_;
    ServiceResponder responder_;
    std::unique_ptr<SimTlsServer> tls_;
    std::string pending_;
    bool stalled_ = false;
};

} // namespace

PortServiceFactory lockdownSession(SimulatedPhone phone)
{
    return [phone] { return std::make_unique<LockdownSessionService>(phone); };
}

PortServiceFactory serviceEcho(SimulatedPhone phone, SimulatedService service)
{
    return [phone, service] { return std::make_unique<ServiceSession>(phone, service.ssl, ServiceResponder()); };
}

PortServiceFactory phoneService(SimulatedPhone phone, SimulatedService service)
{
    if (const auto own = phone.serviceBehaviours.find(service.name); own != phone.serviceBehaviours.end()) {
        return [phone, ssl = service.ssl, behaviour = own->second] {
            return behaviour(ssl ? tlsFor(phone, std::nullopt) : nullptr);
        };
    }
    if (service.name == kImageMounterServiceName) {
        {
            std::lock_guard guard(phone.developerImage->lock);
            phone.developerImage->developerMode = phone.developerMode;
        }
        return imageMounterService(phone.developerImage, phone.productType);
    }
    ServiceResponder responder;
    if (service.name == kAmfiServiceName)
        responder = amfiResponder(phone);
    else if (service.name == kSpringBoardServiceName)
        responder = springBoardResponder(phone);
    if (!responder)
        return serviceEcho(std::move(phone), std::move(service));
    return [phone, service, responder] { return std::make_unique<ServiceSession>(phone, service.ssl, responder); };
}

std::optional<PortServiceFactory> phonePortService(const SimulatedPhone& phone, std::uint16_t port)
{
    if (port == transport::LockdownPort)
        return lockdownSession(phone);
    for (const SimulatedService& service : phone.services) {
        if (service.port == port)
            return phoneService(phone, service);
    }
    return std::nullopt;
}

} // namespace tavrin::sim
