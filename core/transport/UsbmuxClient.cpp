/*
 * Talks to a usbmux service in property-list messages, one new connection per request. A request
 * dictionary is built, framed with the client's next tag and sent, then the reply is read in two
 * steps, header and body. Plain queries keep only the parsed reply, while a tunnel request keeps
 * the socket too, because that same connection then carries the phone's traffic. Reading meaning
 * out of replies is kept in functions that need no socket.
 */
#include "transport/UsbmuxClient.h"

#include "transport/SerialNormalization.h"
#include "transport/SocketClient.h"
#include "transport/UsbmuxEndpoint.h"
#include "transport/UsbmuxFrame.h"

#include <stdexcept>

namespace transport {
namespace {

constexpr std::string_view BundleId = "com.tavrin.core";
constexpr std::string_view ClientVersion = "Tavrin 1.8.4-test4";
constexpr std::string_view ProgramName = "Tavrin";
constexpr std::int64_t LibUsbMuxVersion = 3;

// A missing key and a value that is not an integer both give 0, so callers cannot tell them from a
// real 0. The cast keeps the low 32 bits.
std::uint32_t integerField(const plist::Value& dictionary, std::string_view key)
{
    const plist::Value* value = dictionary.find(key);
    return static_cast<std::uint32_t>(value == nullptr ? 0 : value->integerOr(0));
}

std::string textField(const plist::Value& dictionary, std::string_view key)
{
    const plist::Value* value = dictionary.find(key);
    return value == nullptr ? std::string() : value->textOr("");
}

// Swaps the two bytes, as the Connect message wants the port in network order inside an ordinary
// integer. Port 80 is 0x0050 and becomes 0x5000, sent as 20480. The cast drops the bits that the
// left shift moves above 16.
std::uint16_t networkOrder(std::uint16_t port)
{
    return static_cast<std::uint16_t>((port >> 8) | (port << 8));
}

} // namespace

plist::Value usbmuxRequest(std::string_view messageType)
{
    plist::Value::DictionaryType request;
    request.emplace("BundleID", plist::Value(std::string(BundleId)));
    request.emplace("ClientVersionString", plist::Value(std::string(ClientVersion)));
    request.emplace("MessageType", plist::Value(std::string(messageType)));
    request.emplace("ProgName", plist::Value(std::string(ProgramName)));
    request.emplace("kLibUSBMuxVersion", plist::Value(LibUsbMuxVersion));
    return plist::Value(std::move(request));
}

// Any failure to connect, send, receive or parse leaves as an exception, and the local socket is
// released on the way. The tag of the reply is not compared with the one sent; the connection
// carries a single request, so the next frame is taken as its answer.
UsbmuxReply usbmuxExchange(UsbmuxClient& client, const plist::Value& request)
{
    LoopbackSocket socket = connectEndpoint(usbmuxEndpoint(client.port()), UsbmuxExchangeTimeoutMs);
    const std::string frame = encodeUsbmuxFrame(UsbmuxVersion, UsbmuxPlistMessage, client.takeTag(),
                                                plist::serialize(request));
    sendAll(socket, frame);
    // The header has to come first because it announces how many body bytes follow. Reading
    // exactly that many matters for tunnels: bytes after the reply already belong to the phone's
    // stream and must stay in the socket.
    const std::size_t bodyLength = checkUsbmuxReplyHeader(decodeUsbmuxHeader(receiveExact(socket, UsbmuxHeaderSize)));
    plist::Value reply = plist::parse(receiveExact(socket, bodyLength));
    return {std::move(socket), std::move(reply)};
}

// Only the reply is moved out; the socket ends with the temporary, so a query leaves no connection
// behind.
plist::Value usbmuxQuery(UsbmuxClient& client, const plist::Value& request)
{
    return usbmuxExchange(client, request).reply;
}

std::vector<UsbmuxDevice> usbmuxDevicesFromReply(const plist::Value& reply)
{
    const plist::Value* list = reply.find("DeviceList");
    // An absent list is an error, whereas an empty one is a valid answer and returns no devices.
    if (list == nullptr || list->kind() != plist::Value::Array)
        throw std::runtime_error("usbmux ListDevices response has no DeviceList");
    std::vector<UsbmuxDevice> devices;
    for (const plist::Value& element : list->array()) {
        const plist::Value* properties = element.find("Properties");
        if (properties == nullptr || properties->kind() != plist::Value::Dictionary)
            continue;
        UsbmuxDevice device;
        // The device id is read from the list entry itself, the other fields from its nested
        // Properties dictionary.
        device.deviceId = integerField(element, "DeviceID");
        device.serialNumber = textField(*properties, "SerialNumber");
        device.connectionType = textField(*properties, "ConnectionType");
        device.productId = integerField(*properties, "ProductID");
        device.locationId = integerField(*properties, "LocationID");
        // An entry without a serial cannot be matched to a phone later, so it is dropped without
        // failing the rest of the list.
        if (!device.serialNumber.empty())
            devices.push_back(std::move(device));
    }
    return devices;
}

// Number must be present and an integer before it is compared, so a reply lacking it counts as a
// refusal and not as result 0.
bool usbmuxTunnelAccepted(const plist::Value& reply)
{
    const plist::Value* number = reply.find("Number");
    return number != nullptr && number->kind() == plist::Value::Integer && number->integer() == 0;
}

bool usbmuxPairRecordPresent(const plist::Value& reply)
{
    const plist::Value* record = reply.find("PairRecordData");
    return record != nullptr && record->kind() == plist::Value::Data && !record->text().empty();
}

// Takes a frame that is already whole in memory, so the announced length must match exactly: a
// 40-byte frame has to announce 40, leaving a 24-byte body. Both missing and surplus bytes are
// rejected. The size test comes first because decoding needs all 16 header bytes.
plist::Value parseUsbmuxReplyFrame(std::string_view frame)
{
    if (frame.size() < UsbmuxHeaderSize)
        throw std::runtime_error("invalid usbmux response length");
    const std::size_t bodyLength = checkUsbmuxReplyHeader(decodeUsbmuxHeader(frame));
    if (frame.size() - UsbmuxHeaderSize != bodyLength)
        throw std::runtime_error("invalid usbmux response length");
    return plist::parse(frame.substr(UsbmuxHeaderSize));
}

std::vector<UsbmuxDevice> usbmuxListDevices(UsbmuxClient& client)
{
    return usbmuxDevicesFromReply(usbmuxQuery(client, usbmuxRequest("ListDevices")));
}

bool findUsbmuxUsbDevice(const std::vector<UsbmuxDevice>& devices, std::string_view serial)
{
    for (const UsbmuxDevice& device : devices) {
        // The connection type is compared as well because usbmux can list a phone that is
        // reachable over the network under the same serial.
        if (device.connectionType == "USB" && serialsMatch(device.serialNumber, serial))
            return true;
    }
    return false;
}

LoopbackSocket usbmuxConnect(UsbmuxClient& client, std::uint32_t deviceId, std::uint16_t devicePort)
{
    plist::Value request = usbmuxRequest("Connect");
    request.dictionary().emplace("DeviceID", plist::Value(static_cast<std::int64_t>(deviceId)));
    request.dictionary().emplace("PortNumber", plist::Value(static_cast<std::int64_t>(networkOrder(devicePort))));
    UsbmuxReply exchange = usbmuxExchange(client, request);
    if (!usbmuxTunnelAccepted(exchange.reply))
        throw std::runtime_error("usbmux could not open device tunnel");
    // The short exchange time-outs applied up to here; from now on the socket is a tunnel and gets
    // the longer ones.
    setSocketTimeouts(exchange.socket, TunnelTimeoutMs);
    // The socket is a member of a local, which a return statement does not move implicitly, so the
    // move is spelled out.
    return std::move(exchange.socket);
}

bool usbmuxHasPairRecord(UsbmuxClient& client, std::string_view udid)
{
    plist::Value request = usbmuxRequest("ReadPairRecord");
    request.dictionary().emplace("PairRecordID", plist::Value(std::string(udid)));
    return usbmuxPairRecordPresent(usbmuxQuery(client, request));
}

} // namespace transport
