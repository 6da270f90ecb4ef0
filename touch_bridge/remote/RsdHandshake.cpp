#include "remote/RsdHandshake.h"

#include "BridgeErrors.h"

#include <charconv>

namespace bridge::remote {
namespace {

[[noreturn]] void fail(const std::string& message)
{
    throw BridgeFailure("RsdProtocolError", message);
}

std::string optionalText(const XpcObject* properties, const char* key)
{
    if (properties == nullptr)
        return {};
    const XpcObject* value = properties->find(key);
    const std::string* text = value != nullptr ? value->get<std::string>() : nullptr;
    return text != nullptr ? *text : std::string();
}

std::uint16_t portOfEntry(const std::string& name, const XpcObject& entry)
{
    const XpcObject* port = entry.find("Port");
    const std::string* text = port != nullptr ? port->get<std::string>() : nullptr;
    unsigned value = 0;
    if (text == nullptr || text->empty() ||
        std::from_chars(text->data(), text->data() + text->size(), value) != std::from_chars_result{text->data() + text->size(), std::errc{}} ||
        value == 0 || value > 65535)
        fail("RSD service " + name + " without a valid port");
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<std::uint16_t> RsdHandshake::portOf(const std::string& service) const
{
    for (const RsdService& entry : services)
        if (entry.name == service)
            return entry.port;
    return std::nullopt;
}

RsdHandshake parseRsdHandshake(const XpcObject& message)
{
    const XpcObject* type = message.find("MessageType");
    if (type == nullptr || type->get<std::string>() == nullptr || *type->get<std::string>() != "Handshake")
        fail("RSD answered without its handshake");
    RsdHandshake handshake;
    const XpcObject* properties = message.find("Properties");
    handshake.udid = optionalText(properties, "UniqueDeviceID");
    handshake.productType = optionalText(properties, "ProductType");
    handshake.productVersion = optionalText(properties, "ProductVersion");
    if (const XpcObject* services = message.find("Services")) {
        const auto* entries = services->get<XpcDictionary>();
        if (entries == nullptr)
            fail("RSD services are not a dictionary");
        for (const XpcEntry& entry : *entries)
            handshake.services.push_back({entry.key, portOfEntry(entry.key, entry.value)});
    }
    return handshake;
}

XpcObject rsdHandshakeMessage(const RsdHandshake& handshake)
{
    XpcDictionary services;
    for (const RsdService& service : handshake.services)
        services.push_back({service.name, XpcDictionary{{"Port", std::to_string(service.port)}}});
    return XpcDictionary{
        {"MessageType", "Handshake"},
        {"MessagingProtocolVersion", std::uint64_t{3}},
        {"Properties", XpcDictionary{{"UniqueDeviceID", handshake.udid},
                                     {"ProductType", handshake.productType},
                                     {"ProductVersion", handshake.productVersion}}},
        {"Services", std::move(services)},
    };
}

} // namespace bridge::remote
