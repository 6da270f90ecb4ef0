#include "sim/usbmux/SimulatedUsbmuxd.h"

#include "sim/usbmux/LockdownSession.h"

#include "device/LockdownFrame.h"
#include "device/PropertyList.h"
#include "transport/LoopbackSocket.h"
#include "transport/SocketClient.h"
#include "transport/UsbmuxFrame.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace tavrin::sim {
namespace sock = platform::socket;
using plist::Value;

namespace {

// Requests larger than this are not from a sane client; the connection is dropped.
constexpr std::uint32_t MaxRequestBody = 1048576;
// Base64 of a small property list, standing in for a pair record.
constexpr const char* PairRecordBase64 =
    "PD94bWwgdmVyc2lvbj0iMS4wIj8+PHBsaXN0IHZlcnNpb249IjEuMCI+PGRpY3Q+PGtleT5Ib3N0SUQ8L2tleT48c3Ry"
    "aW5nPlNJTTwvc3RyaW5nPjwvZGljdD48L3BsaXN0Pg==";

Value dictionary(std::initializer_list<std::pair<const std::string, Value>> entries)
{
    return Value(Value::DictionaryType(entries));
}

Value integer(std::uint64_t value)
{
    return Value(static_cast<std::int64_t>(value));
}

Value result(int number)
{
    return dictionary({{"MessageType", Value("Result")}, {"Number", integer(static_cast<std::uint64_t>(number))}});
}

Value deviceProperties(const SimulatedPhone& phone)
{
    return dictionary({{"ConnectionSpeed", integer(480000000)},
                       {"ConnectionType", Value(phone.connectionType)},
                       {"DeviceID", integer(phone.deviceId)},
                       {"LocationID", integer(phone.locationId)},
                       {"ProductID", integer(phone.productId)},
                       {"SerialNumber", Value(phone.udid)},
                       {"USBSerialNumber", Value(phone.udid)}});
}

Value attachedMessage(const SimulatedPhone& phone)
{
    return dictionary({{"DeviceID", integer(phone.deviceId)},
                       {"MessageType", Value("Attached")},
                       {"Properties", deviceProperties(phone)}});
}

void sendMessage(const transport::LoopbackSocket& socket, std::uint32_t tag, const Value& message)
{
    transport::sendAll(socket, transport::encodeUsbmuxFrame(transport::UsbmuxVersion, transport::UsbmuxPlistMessage,
                                                            tag, plist::serialize(message)));
}

void sendHeader(const transport::LoopbackSocket& socket, std::uint32_t length, std::uint32_t kind, std::uint32_t tag)
{
    std::string header;
    for (const std::uint32_t field : {length, transport::UsbmuxVersion, kind, tag})
        transport::appendLittleEndian32(header, field);
    transport::sendAll(socket, header);
}

// Blocks until the peer closes (or the simulator stops), discarding what arrives.
void waitForPeerClose(const transport::LoopbackSocket& socket)
{
    char discard[512];
    for (;;) {
        const sock::Transfer received = sock::receive(socket.handle(), discard, sizeof discard);
        if (received.bytes <= 0 && received.error != sock::Interrupted)
            return;
    }
}

} // namespace

struct SimulatedUsbmuxd::Connection {
    transport::LoopbackSocket socket;
    std::thread thread;
    std::atomic<bool> finished{false};
};

SimulatedUsbmuxd::SimulatedUsbmuxd(sock::Endpoint listenOn) : endpoint_(std::move(listenOn))
{
    if (endpoint_.kind == sock::Endpoint::Kind::Unix) {
        std::error_code ignored;
        std::filesystem::remove(endpoint_.path, ignored);
    }
    if (const int error = sock::listen(endpoint_, 64, listener_); error != 0)
        throw std::runtime_error("simulated usbmuxd cannot listen on " + endpoint_.describe() + " (Winsock "
                                 + std::to_string(error) + ")");
    if (endpoint_.kind == sock::Endpoint::Kind::Tcp4)
        sock::localPort(listener_, endpoint_.port);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

SimulatedUsbmuxd::~SimulatedUsbmuxd()
{
    stop();
}

std::string SimulatedUsbmuxd::socketAddress() const
{
    return endpoint_.describe();
}

void SimulatedUsbmuxd::addPhone(SimulatedPhone phone)
{
    std::lock_guard guard(lock_);
    phones_.push_back(std::move(phone));
}

void SimulatedUsbmuxd::removePhone(const std::string& udid)
{
    std::lock_guard guard(lock_);
    std::erase_if(phones_, [&](const SimulatedPhone& phone) { return phone.udid == udid; });
}

void SimulatedUsbmuxd::setPhones(std::vector<SimulatedPhone> phones)
{
    std::lock_guard guard(lock_);
    phones_ = std::move(phones);
}

std::optional<std::string> SimulatedUsbmuxd::savedPairRecord(const std::string& udid) const
{
    std::lock_guard guard(lock_);
    const auto found = savedRecords_.find(udid);
    if (found == savedRecords_.end())
        return std::nullopt;
    return found->second;
}

void SimulatedUsbmuxd::setFault(UsbmuxFault fault)
{
    std::lock_guard guard(lock_);
    fault_ = std::move(fault);
}

UsbmuxdCounters SimulatedUsbmuxd::counters() const
{
    std::lock_guard guard(lock_);
    return counters_;
}

std::vector<RecordedRequest> SimulatedUsbmuxd::requests() const
{
    std::lock_guard guard(lock_);
    return requests_;
}

std::size_t SimulatedUsbmuxd::openConnections() const
{
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [](const auto& connection) { return !connection->finished.load(); }));
}

bool SimulatedUsbmuxd::waitUntilIdle(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (openConnections() != 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<SimulatedPhone> SimulatedUsbmuxd::phonesSnapshot() const
{
    std::lock_guard guard(lock_);
    return phones_;
}

const SimulatedPhone* SimulatedUsbmuxd::findPhone(const std::vector<SimulatedPhone>& phones, std::uint32_t deviceId) const
{
    const auto found = std::find_if(phones.begin(), phones.end(),
                                    [&](const SimulatedPhone& phone) { return phone.deviceId == deviceId; });
    return found == phones.end() ? nullptr : &*found;
}

void SimulatedUsbmuxd::stop()
{
    if (stopping_.exchange(true))
        return;
    sock::shutdownBoth(listener_);
    if (acceptThread_.joinable())
        acceptThread_.join();
    sock::close(listener_);
    listener_ = sock::InvalidHandle;

    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard guard(lock_);
        for (const auto& connection : connections_) {
            if (connection->socket.valid())
                sock::shutdownBoth(connection->socket.handle());
        }
        connections.swap(connections_);
    }
    for (const auto& connection : connections)
        connection->thread.join();
    if (endpoint_.kind == sock::Endpoint::Kind::Unix) {
        std::error_code ignored;
        std::filesystem::remove(endpoint_.path, ignored);
    }
}

void SimulatedUsbmuxd::reapFinished()
{
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard guard(lock_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            auto next = std::next(it);
            if ((*it)->finished.load())
                finished.splice(finished.end(), connections_, it);
            it = next;
        }
    }
    for (const auto& connection : finished)
        connection->thread.join();
}

void SimulatedUsbmuxd::acceptLoop()
{
    while (!stopping_.load()) {
        sock::Handle handle = sock::InvalidHandle;
        const int error = sock::accept(listener_, handle);
        if (error == sock::Interrupted || error == sock::ConnectionAborted)
            continue;
        if (error != 0)
            return;
        reapFinished();
        std::lock_guard guard(lock_);
        if (stopping_.load()) {
            sock::close(handle);
            return;
        }
        ++counters_.connections;
        auto connection = std::make_unique<Connection>();
        connection->socket = transport::LoopbackSocket(handle);
        Connection& served = *connection;
        connections_.push_back(std::move(connection));
        served.thread = std::thread([this, &served] {
            serve(served);
            std::lock_guard closing(lock_);
            served.socket.close();
            served.finished = true;
        });
    }
}

bool SimulatedUsbmuxd::applyFault(Connection& connection, const UsbmuxFault& fault, std::uint32_t tag)
{
    const transport::LoopbackSocket& socket = connection.socket;

    switch (fault.kind) {
    case UsbmuxFaultKind::LengthTooShort:
        sendHeader(socket, 15, transport::UsbmuxPlistMessage, tag);
        waitForPeerClose(socket);
        return true;
    case UsbmuxFaultKind::LengthTooLong:
        sendHeader(socket, 16777217, transport::UsbmuxPlistMessage, tag);
        waitForPeerClose(socket);
        return true;
    case UsbmuxFaultKind::EmptyBody:
        sendHeader(socket, 16, transport::UsbmuxPlistMessage, tag);
        waitForPeerClose(socket);
        return true;
    case UsbmuxFaultKind::BadPlist: {
        const std::string body = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>DeviceList";
        transport::sendAll(socket, transport::encodeUsbmuxFrame(1, transport::UsbmuxPlistMessage, tag, body));
        waitForPeerClose(socket);
        return true;
    }
    case UsbmuxFaultKind::WrongKind:
        transport::sendAll(socket, transport::encodeUsbmuxFrame(1, 1, tag, plist::serialize(result(0))));
        waitForPeerClose(socket);
        return true;
    case UsbmuxFaultKind::NeverEnds: {
        const std::string body = plist::serialize(result(0));
        sendHeader(socket, static_cast<std::uint32_t>(body.size() + 16 + 100), transport::UsbmuxPlistMessage, tag);
        transport::sendAll(socket, body);
        waitForPeerClose(socket);
        return true;
    }
    case UsbmuxFaultKind::Stall:
        waitForPeerClose(socket);
        return true;
    case UsbmuxFaultKind::Reset:
        sock::setResetOnClose(socket.handle());
        return true;
    case UsbmuxFaultKind::Slow:
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        return false;
    default:
        return false;
    }
}

void SimulatedUsbmuxd::serve(Connection& connection)
{
    const transport::LoopbackSocket& socket = connection.socket;

    try {
        for (;;) {
            const transport::UsbmuxHeader header =
                transport::decodeUsbmuxHeader(transport::receiveExact(socket, transport::UsbmuxHeaderSize));
            if (header.length < transport::UsbmuxHeaderSize || header.length - transport::UsbmuxHeaderSize > MaxRequestBody)
                return;
            const Value request = plist::parse(transport::receiveExact(socket, header.length - transport::UsbmuxHeaderSize));
            const Value* typeValue = request.find("MessageType");
            const std::string type = typeValue == nullptr ? std::string() : typeValue->textOr("");

            UsbmuxFault fault;
            {
                std::lock_guard guard(lock_);
                fault = fault_;
                requests_.push_back({header.version, header.kind, header.tag, request});
                if (type == "ListDevices")
                    ++counters_.listDevices;
                else if (type == "Connect")
                    ++counters_.connectRequests;
                else if (type == "ReadPairRecord")
                    ++counters_.pairRecordReads;
            }
            const bool faulted = fault.messageType.empty() || fault.messageType == type;
            const UsbmuxFaultKind replyFault = faulted ? fault.kind : UsbmuxFaultKind::None;
            if (faulted && applyFault(connection, fault, header.tag))
                return;

            const std::vector<SimulatedPhone> phones = phonesSnapshot();
            if (type == "ListDevices") {
                Value::ArrayType list;
                for (const SimulatedPhone& phone : phones)
                    list.push_back(attachedMessage(phone));
                if (replyFault == UsbmuxFaultKind::MissingKeys)
                    sendMessage(socket, header.tag, dictionary({}));
                else if (replyFault == UsbmuxFaultKind::DeviceListDictionary)
                    sendMessage(socket, header.tag, dictionary({{"DeviceList", dictionary({})}}));
                else
                    sendMessage(socket, header.tag, dictionary({{"DeviceList", Value(std::move(list))}}));
            } else if (type == "Listen") {
                sendMessage(socket, header.tag, result(0));
                for (const SimulatedPhone& phone : phones)
                    sendMessage(socket, 0, attachedMessage(phone));
                waitForPeerClose(socket);
                return;
            } else if (type == "Connect") {
                const Value* id = request.find("DeviceID");
                const Value* portValue = request.find("PortNumber");
                const auto wirePort = static_cast<std::uint16_t>(portValue == nullptr ? 0 : portValue->integerOr(0));
                const auto port = static_cast<std::uint16_t>((wirePort >> 8) | (wirePort << 8));
                const SimulatedPhone* phone = findPhone(phones, static_cast<std::uint32_t>(id == nullptr ? 0 : id->integerOr(0)));
                if (replyFault == UsbmuxFaultKind::MissingKeys) {
                    sendMessage(socket, header.tag, dictionary({{"MessageType", Value("Result")}}));
                } else if (phone == nullptr) {
                    sendMessage(socket, header.tag, result(2));
                } else if (const auto service = phonePortService(*phone, port);
                           !service || (port == transport::LockdownPort && phone->lockdown == LockdownBehaviour::RefuseTunnel)) {
                    sendMessage(socket, header.tag, result(3));
                } else {
                    // Counted before the reply, so a client that has its tunnel sees it counted.
                    {
                        std::lock_guard guard(lock_);
                        ++counters_.tunnelsOpened;
                    }
                    sendMessage(socket, header.tag, result(0));
                    const auto served = (*service)();
                    servePort(connection, *served, port == transport::LockdownPort);
                    return;
                }
            } else if (type == "ReadPairRecord") {
                const Value* id = request.find("PairRecordID");
                const std::string udid = id == nullptr ? std::string() : id->textOr("");
                const auto phone = std::find_if(phones.begin(), phones.end(),
                                                [&](const SimulatedPhone& candidate) { return candidate.udid == udid; });
                if (replyFault == UsbmuxFaultKind::MissingKeys)
                    sendMessage(socket, header.tag, dictionary({}));
                else if (replyFault == UsbmuxFaultKind::PairRecordAsString)
                    sendMessage(socket, header.tag, dictionary({{"PairRecordData", Value(PairRecordBase64)}}));
                else
                    sendMessage(socket, header.tag, pairRecordReply(phone == phones.end() ? nullptr : &*phone, udid));
            } else if (type == "SavePairRecord" || type == "DeletePairRecord") {
                const Value* id = request.find("PairRecordID");
                const Value* data = request.find("PairRecordData");
                const std::string udid = id == nullptr ? std::string() : id->textOr("");
                bool done = !udid.empty();
                {
                    std::lock_guard guard(lock_);
                    if (type == "DeletePairRecord") {
                        done = done && (savedRecords_.erase(udid) > 0 || !deletedRecords_.contains(udid));
                        deletedRecords_.insert(udid);
                    } else if (done && data != nullptr && data->kind() == Value::Data) {
                        savedRecords_[udid] = data->text();
                        deletedRecords_.erase(udid);
                        ++counters_.pairRecordSaves;
                    } else {
                        done = false;
                    }
                }
                sendMessage(socket, header.tag, result(done ? 0 : 2));
            } else if (type == "ReadBUID") {
                sendMessage(socket, header.tag, dictionary({{"BUID", Value("00000000-0000-0000-0000-000000000000")}}));
            } else {
                sendMessage(socket, header.tag, result(1));
            }
        }
    } catch (const std::exception&) {
        // The client went away or sent something unreadable: the connection ends.
    }
}

Value SimulatedUsbmuxd::pairRecordReply(const SimulatedPhone* phone, const std::string& udid) const
{
    std::lock_guard guard(lock_);
    if (const auto saved = savedRecords_.find(udid); saved != savedRecords_.end())
        return dictionary({{"PairRecordData", Value::data(saved->second)}});
    if (phone == nullptr || !phone->paired || deletedRecords_.contains(udid))
        return result(2);
    return dictionary({{"PairRecordData", Value::data(PairRecordBase64)}});
}

void SimulatedUsbmuxd::servePort(Connection& connection, PortService& service, bool lockdown)
{
    std::function<void()> countRequest;
    if (lockdown) {
        countRequest = [this] {
            std::lock_guard guard(lock_);
            ++counters_.lockdownRequests;
        };
    }
    servePortService(connection.socket.handle(), service, countRequest);
}

} // namespace tavrin::sim
