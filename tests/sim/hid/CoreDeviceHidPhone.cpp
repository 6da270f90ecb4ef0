#include "sim/hid/CoreDeviceHidPhone.h"

#include "gate/GateDecisions.h"
#include "session/HidSessionServices.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrin::sim {
namespace {

using bridge::remote::XpcArray;
using bridge::remote::XpcDictionary;
using bridge::remote::XpcMessage;
using bridge::remote::XpcObject;
namespace xpc_flags = bridge::remote::xpc_flags;

constexpr char kStreamSession[] = "5A4D2C1E-0B7F-4E55-9A21-3C0FFEE00002";
constexpr std::uint64_t kCreatedKeyboard = 4711;

XpcMessage replyTo(const XpcMessage& message, XpcObject body)
{
    return {xpc_flags::AlwaysSet | xpc_flags::DataPresent | xpc_flags::Reply, message.messageId, std::move(body)};
}

std::uint64_t unsignedValue(const XpcObject* value)
{
    if (value == nullptr)
        return 0;
    if (const auto* number = value->get<std::uint64_t>())
        return *number;
    if (const auto* number = value->get<std::int64_t>())
        return static_cast<std::uint64_t>(*number);
    return 0;
}

std::string textValue(const XpcObject* value)
{
    const auto* text = value == nullptr ? nullptr : value->get<std::string>();
    return text == nullptr ? std::string() : *text;
}

// A data value under `key`, or none.
const bridge::remote::XpcData* dataValue(const XpcObject& argument, const char* key)
{
    const XpcObject* value = argument.find(key);
    return value == nullptr ? nullptr : value->get<bridge::remote::XpcData>();
}

// The HID request's one operation: {"payload": {<operation>: <argument>}}.
std::pair<std::string, const XpcObject*> hidOperation(const XpcMessage& message)
{
    const XpcObject* payload = message.body ? message.body->find("payload") : nullptr;
    const auto* entries = payload == nullptr ? nullptr : payload->get<XpcDictionary>();
    if (entries == nullptr || entries->empty())
        return {"", nullptr};
    return {entries->front().key, &entries->front().value};
}

} // namespace

CoreDeviceHidPhone::CoreDeviceHidPhone(std::string address, HidPhoneScript script)
    : address_(std::move(address)), script_(std::move(script))
{
    displayBehaviour_.respond = [this](const XpcMessage& message) { return display(message); };
    indigoBehaviour_.respond = [this](const XpcMessage& message) { return indigo(message); };
    pasteboardBehaviour_.respond = [this](const XpcMessage& message) { return pasteboard(message); };
    if (!script_.noDisplayService)
        displayServer_ = std::make_unique<KernelTcpServer>(
            address_, 0, [this](int socket) { serveRemoteXpc(socket, displayBehaviour_, displayLog_); });
    hidServer_ = std::make_unique<KernelTcpServer>(address_, 0, [this](int socket) { serveHid(socket, false); });
    legacyServer_ = std::make_unique<KernelTcpServer>(address_, 0, [this](int socket) { serveHid(socket, true); });
    indigoServer_ = std::make_unique<KernelTcpServer>(
        address_, 0, [this](int socket) { serveRemoteXpc(socket, indigoBehaviour_, indigoLog_); });
    pasteboardServer_ = std::make_unique<KernelTcpServer>(
        address_, 0, [this](int socket) { serveRemoteXpc(socket, pasteboardBehaviour_, pasteboardLog_); });
}

CoreDeviceHidPhone::~CoreDeviceHidPhone()
{
    // The services first: none of them can start a stream once they are gone.
    displayServer_.reset();
    hidServer_.reset();
    legacyServer_.reset();
    indigoServer_.reset();
    pasteboardServer_.reset();
    stopStream();
}

bool CoreDeviceHidPhone::ready() const
{
    return (!displayServer_ || displayServer_->ready()) && hidServer_->ready() && legacyServer_->ready() &&
           indigoServer_->ready() && pasteboardServer_->ready();
}

std::vector<bridge::remote::RsdService> CoreDeviceHidPhone::services() const
{
    std::vector<bridge::remote::RsdService> list{{bridge::UniversalHidServiceName, hidServer_->port()},
                                                 {bridge::LegacyUniversalHidServiceName, legacyServer_->port()},
                                                 {"com.apple.coredevice.indigohid", indigoServer_->port()},
                                                 {"com.apple.coredevice.pasteboardservice", pasteboardServer_->port()}};
    if (displayServer_)
        list.push_back({bridge::DisplayServiceName, displayServer_->port()});
    return list;
}

HidPhoneRecord CoreDeviceHidPhone::record() const
{
    std::lock_guard guard(lock_);
    return record_;
}

std::optional<std::string> CoreDeviceHidPhone::boardText() const
{
    std::lock_guard guard(lock_);
    return board_;
}

void CoreDeviceHidPhone::note(const std::function<void(HidPhoneRecord&)>& change)
{
    {
        std::lock_guard guard(lock_);
        change(record_);
    }
    changed_.notify_all();
}

void CoreDeviceHidPhone::serveHid(int socket, bool legacy)
{
    int connection = 0;
    note([&](HidPhoneRecord& record) {
        connection = ++record.connections;
        record.events.push_back(std::string("open:") +
                                (legacy ? bridge::LegacyUniversalHidServiceName : bridge::UniversalHidServiceName));
    });
    int listings = 0;
    RemoteXpcPhoneBehaviour behaviour;
    behaviour.respond = [this, connection](const XpcMessage& message) { return universalHid(message, connection); };
    // The phone closes Universal HID on a second connected-services request.
    behaviour.endsConnection = [&listings](const XpcMessage& message) {
        return hidOperation(message).first == "connectedServices" && ++listings > 1;
    };
    serveRemoteXpc(socket, behaviour, hidLog_);
    note([&](HidPhoneRecord& record) {
        record.events.push_back(std::string("close:") +
                                (legacy ? bridge::LegacyUniversalHidServiceName : bridge::UniversalHidServiceName));
    });
}

std::optional<XpcMessage> CoreDeviceHidPhone::universalHid(const XpcMessage& message, int connection)
{
    const auto [operation, argument] = hidOperation(message);
    if (operation == "connectedServices") {
        note([](HidPhoneRecord& record) { ++record.connectedServicesRequests; });
        XpcArray surfaces;
        for (const std::uint64_t id : script_.surfaces)
            surfaces.push_back(XpcDictionary{{"_ServiceID", XpcDictionary{{"uint", id}}}});
        return replyTo(message, XpcDictionary{{"connectedServices", std::move(surfaces)}});
    }
    if (operation == "send" && argument != nullptr) {
        const bridge::remote::XpcData* report = dataValue(*argument, "_0");
        HidPhoneRecord::Report taken{connection, unsignedValue(argument->find("_1")), {}};
        if (report != nullptr)
            taken.contacts = decodeTouchscreenReport(*report);
        note([&](HidPhoneRecord& record) { record.reports.push_back(taken); });
        if (script_.onReport)
            script_.onReport(taken);
        return std::nullopt;
    }
    if (operation == "sendKeyboard" && argument != nullptr) {
        const bridge::remote::XpcData* usages = dataValue(*argument, "_0");
        note([&](HidPhoneRecord& record) {
            record.keyboardStates.push_back(usages == nullptr ? std::vector<std::uint8_t>{} : *usages);
        });
        return std::nullopt;
    }
    if (operation == "createKeyboard")
        return replyTo(message, XpcDictionary{{"_ServiceID", XpcDictionary{{"uint", kCreatedKeyboard}}}});
    return std::nullopt;
}

std::optional<XpcMessage> CoreDeviceHidPhone::display(const XpcMessage& message)
{
    const std::string feature = textValue(message.body->find("CoreDevice.featureIdentifier"));
    const XpcObject* input = message.body->find("CoreDevice.input");
    if (feature == "com.apple.coredevice.feature.startmediastream" && input != nullptr) {
        if (script_.refuses9021) {
            XpcDictionary error{{"domain", "com.apple.dt.CoreDeviceError"},
                                {"code", std::int64_t{9021}},
                                {"NSLocalizedDescription", "The stream was refused."}};
            return replyTo(message, XpcDictionary{{"CoreDevice.error", std::move(error)}});
        }
        startStream(textValue(input->find("receiverAddress")),
                    static_cast<std::uint16_t>(unsignedValue(input->find("receiverPort"))));
        note([](HidPhoneRecord& record) { record.events.push_back("stream_start"); });
        XpcDictionary id{{"uuid", kStreamSession}};
        XpcDictionary options{{"avcMediaStreamOptionClientSessionID", std::move(id)}};
        return replyTo(message, XpcDictionary{{"CoreDevice.output",
                                               XpcDictionary{{"connection", XpcDictionary{{"options", std::move(options)}}}}}});
    }
    if (feature == "com.apple.coredevice.feature.stopmediastream") {
        stopStream();
        const std::string id = input ? textValue(input->find("clientSessionID")) : std::string();
        note([&](HidPhoneRecord& record) { record.events.push_back("stream_stop:" + id); });
        return replyTo(message, XpcDictionary{{"CoreDevice.output", XpcDictionary{}}});
    }
    return replyTo(message, XpcDictionary{{"CoreDevice.error", XpcDictionary{{"code", std::int64_t{-1}}}}});
}

std::optional<XpcMessage> CoreDeviceHidPhone::indigo(const XpcMessage& message)
{
    const XpcObject* input = message.body->find("CoreDevice.input");
    if (input != nullptr) {
        HidCall call;
        call.kind = HidCall::Button;
        call.usagePage = static_cast<std::uint32_t>(unsignedValue(input->find("usagePage")));
        call.usageCode = static_cast<std::uint32_t>(unsignedValue(input->find("usage")));
        call.state = static_cast<int>(unsignedValue(input->find("state")));
        note([&](HidPhoneRecord& record) { record.buttonCalls.push_back(call); });
    }
    return replyTo(message, XpcDictionary{{"CoreDevice.output", XpcDictionary{}}});
}

std::optional<XpcMessage> CoreDeviceHidPhone::pasteboard(const XpcMessage& message)
{
    const std::string command = textValue(message.body->find("command"));
    if (command == "PULL") {
        note([](HidPhoneRecord& record) { record.events.push_back("pasteboard:pull"); });
        return replyTo(message, PhoneBoard::snapshotOf(boardText()));
    }
    if (command == "SET") {
        // {"pasteboard": {"items": [{"data": {"public.utf8-plain-text": {"data": <bytes>}}}]}}
        const XpcObject* board = message.body->find("pasteboard");
        const XpcObject* items = board ? board->find("items") : nullptr;
        const auto* list = items ? items->get<XpcArray>() : nullptr;
        const XpcObject* data = list && !list->empty() ? list->front().find("data") : nullptr;
        const XpcObject* plain = data ? data->find("public.utf8-plain-text") : nullptr;
        const bridge::remote::XpcData* bytes = plain ? dataValue(*plain, "data") : nullptr;
        if (bytes == nullptr)
            return replyTo(message, XpcDictionary{{"command", "SET_REPLY"}, {"error", "no plain text"}});
        {
            std::lock_guard guard(lock_);
            board_ = std::string(bytes->begin(), bytes->end());
        }
        note([](HidPhoneRecord& record) { record.events.push_back("pasteboard:set"); });
        return replyTo(message, XpcDictionary{{"command", "SET_REPLY"}});
    }
    return replyTo(message, XpcDictionary{{"command", command + "_REPLY"}, {"error", "unknown command"}});
}

void CoreDeviceHidPhone::startStream(std::string address, std::uint16_t port)
{
    stopStream();
    {
        std::lock_guard guard(lock_);
        streaming_ = true;
    }
    streamer_ = std::thread([this, address = std::move(address), port] {
        const int socket = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 target{};
        target.sin6_family = AF_INET6;
        target.sin6_port = htons(port);
        if (socket < 0 || ::inet_pton(AF_INET6, address.c_str(), &target.sin6_addr) != 1) {
            if (socket >= 0)
                ::close(socket);
            return;
        }
        const auto started = std::chrono::steady_clock::now();
        const std::vector<std::uint8_t> packet(188, 0x47);
        for (int sent = 0;; ++sent) {
            std::unique_lock guard(lock_);
            const bool silent = script_.packetsBeforeSilence && sent >= *script_.packetsBeforeSilence;
            const auto due = started + script_.firstPacketAfter + script_.packetInterval * sent;
            if (silent ? changed_.wait(guard, [this] { return !streaming_; }), true
                       : changed_.wait_until(guard, due, [this] { return !streaming_; }))
                break;
            guard.unlock();
            ::sendto(socket, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        }
        ::close(socket);
    });
}

void CoreDeviceHidPhone::stopStream()
{
    {
        std::lock_guard guard(lock_);
        streaming_ = false;
    }
    changed_.notify_all();
    if (streamer_.joinable())
        streamer_.join();
}

} // namespace tavrin::sim
