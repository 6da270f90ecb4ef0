#include "tunnel/TunnelFraming.h"

#include "BridgeErrors.h"

#include "capture/LittleEndian.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace bridge::tunnel {
namespace {

// Handshake records are a few hundred bytes; anything near the 16-bit limit is not one.
constexpr std::size_t kMaxHandshakeRecord = 8192;
constexpr std::uint32_t kMinimumIpv6Mtu = 1280;

[[noreturn]] void fail(const std::string& message)
{
    throw BridgeFailure("TunnelProtocolError", message);
}

std::vector<std::uint8_t> record(const nlohmann::ordered_json& document)
{
    const std::string text = document.dump();
    std::vector<std::uint8_t> out(kTunnelMagic, kTunnelMagic + kTunnelMagicSize);
    out.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

nlohmann::json parseDocument(const std::string& json, const char* expectedType)
{
    nlohmann::json document = nlohmann::json::parse(json, nullptr, false);
    if (!document.is_object())
        fail("Tunnel handshake record is not a JSON object");
    const auto type = document.find("type");
    if (type == document.end() || !type->is_string() || *type != expectedType)
        fail(std::string("Tunnel handshake record is not a ") + expectedType);
    return document;
}

std::string requiredText(const nlohmann::json& object, const char* key)
{
    const auto value = object.find(key);
    if (value == object.end() || !value->is_string() || value->get_ref<const std::string&>().empty())
        fail(std::string("Tunnel handshake answer without ") + key);
    return value->get<std::string>();
}

std::uint64_t requiredNumber(const nlohmann::json& object, const char* key, std::uint64_t low, std::uint64_t high)
{
    const auto value = object.find(key);
    if (value == object.end() || !value->is_number_unsigned() || value->get<std::uint64_t>() < low ||
        value->get<std::uint64_t>() > high)
        fail(std::string("Tunnel handshake record without a valid ") + key);
    return value->get<std::uint64_t>();
}

} // namespace

std::vector<std::uint8_t> encodeTunnelHandshakeRequest(std::uint32_t mtu)
{
    nlohmann::ordered_json document;
    document["type"] = "clientHandshakeRequest";
    document["mtu"] = mtu;
    return record(document);
}

std::vector<std::uint8_t> encodeTunnelHandshakeResponse(const TunnelParameters& parameters)
{
    nlohmann::ordered_json document;
    document["type"] = "serverHandshakeResponse";
    document["clientParameters"] = {{"address", parameters.clientAddress},
                                    {"netmask", parameters.clientNetmask},
                                    {"mtu", parameters.mtu}};
    document["serverAddress"] = parameters.serverAddress;
    document["serverRSDPort"] = parameters.serverRsdPort;
    return record(document);
}

TunnelParameters parseTunnelHandshakeResponse(const std::string& json)
{
    const nlohmann::json document = parseDocument(json, "serverHandshakeResponse");
    const auto client = document.find("clientParameters");
    if (client == document.end() || !client->is_object())
        fail("Tunnel handshake answer without clientParameters");
    TunnelParameters parameters;
    parameters.clientAddress = requiredText(*client, "address");
    parameters.clientNetmask = requiredText(*client, "netmask");
    parameters.mtu = static_cast<std::uint32_t>(requiredNumber(*client, "mtu", kMinimumIpv6Mtu, 65535));
    parameters.serverAddress = requiredText(document, "serverAddress");
    parameters.serverRsdPort = static_cast<std::uint16_t>(requiredNumber(document, "serverRSDPort", 1, 65535));
    return parameters;
}

std::uint32_t parseTunnelHandshakeRequest(const std::string& json)
{
    const nlohmann::json document = parseDocument(json, "clientHandshakeRequest");
    return static_cast<std::uint32_t>(requiredNumber(document, "mtu", kMinimumIpv6Mtu, 65535));
}

void TunnelStreamReader::feed(std::span<const std::uint8_t> bytes)
{
    compact();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> TunnelStreamReader::pending() const
{
    return std::span(buffer_).subspan(consumed_);
}

void TunnelStreamReader::compact()
{
    if (consumed_ == 0)
        return;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
}

std::optional<std::string> TunnelStreamReader::nextHandshakeRecord()
{
    if (handshakeDone_)
        fail("Only the first record of a tunnel stream is a handshake");
    const auto bytes = pending();
    if (bytes.empty())
        return std::nullopt;
    const std::size_t known = std::min(bytes.size(), kTunnelMagicSize);
    if (std::memcmp(bytes.data(), kTunnelMagic, known) != 0)
        fail("Tunnel handshake record without its magic");
    if (bytes.size() < kTunnelMagicSize + 2)
        return std::nullopt;
    const std::size_t length = capture::readU16Be(bytes, kTunnelMagicSize);
    if (length == 0 || length > kMaxHandshakeRecord)
        fail("Tunnel handshake record of " + std::to_string(length) + " bytes");
    if (bytes.size() < kTunnelMagicSize + 2 + length)
        return std::nullopt;
    std::string text(bytes.begin() + kTunnelMagicSize + 2, bytes.begin() + static_cast<std::ptrdiff_t>(kTunnelMagicSize + 2 + length));
    consumed_ += kTunnelMagicSize + 2 + length;
    handshakeDone_ = true;
    return text;
}

std::optional<std::vector<std::uint8_t>> TunnelStreamReader::nextPacket()
{
    if (!handshakeDone_)
        fail("Tunnel packets before the handshake");
    const auto bytes = pending();
    if (bytes.empty())
        return std::nullopt;
    if ((bytes[0] >> 4) != 6)
        fail("Tunnel packet is not IPv6");
    if (bytes.size() < kIpv6HeaderSize)
        return std::nullopt;
    const std::size_t total = kIpv6HeaderSize + capture::readU16Be(bytes, 4);
    if (bytes.size() < total)
        return std::nullopt;
    std::vector<std::uint8_t> packet(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(total));
    consumed_ += total;
    return packet;
}

} // namespace bridge::tunnel
