#include "sim/usbmux/UsbmuxdFixture.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>

namespace tavrin::sim {
namespace {
using nlohmann::json;

template <typename Enum, std::size_t Count>
Enum lookup(const std::pair<const char*, Enum> (&names)[Count], const std::string& name, const char* what)
{
    for (const auto& [text, value] : names) {
        if (name == text)
            return value;
    }
    throw std::invalid_argument(std::string("unknown ") + what + " \"" + name + "\"");
}

constexpr std::pair<const char*, LockdownBehaviour> LockdownNames[] = {
    {"answer", LockdownBehaviour::Answer},         {"refuse", LockdownBehaviour::RefuseWithError},
    {"no-value", LockdownBehaviour::NoValue},      {"stall", LockdownBehaviour::Stall},
    {"bad-length", LockdownBehaviour::BadLength},  {"refuse-tunnel", LockdownBehaviour::RefuseTunnel},
};

constexpr std::pair<const char*, UsbmuxFaultKind> FaultNames[] = {
    {"none", UsbmuxFaultKind::None},
    {"length-15", UsbmuxFaultKind::LengthTooShort},
    {"length-16mib-plus-1", UsbmuxFaultKind::LengthTooLong},
    {"empty-body", UsbmuxFaultKind::EmptyBody},
    {"bad-plist", UsbmuxFaultKind::BadPlist},
    {"kind-1", UsbmuxFaultKind::WrongKind},
    {"never-ends", UsbmuxFaultKind::NeverEnds},
    {"stall", UsbmuxFaultKind::Stall},
    {"reset", UsbmuxFaultKind::Reset},
    {"missing-keys", UsbmuxFaultKind::MissingKeys},
    {"device-list-dictionary", UsbmuxFaultKind::DeviceListDictionary},
    {"pair-record-string", UsbmuxFaultKind::PairRecordAsString},
    {"slow", UsbmuxFaultKind::Slow},
};

SimulatedPhone phoneFrom(const json& entry)
{
    if (!entry.is_object() || !entry.contains("udid") || !entry["udid"].is_string())
        throw std::invalid_argument("every phone needs a \"udid\" string");
    SimulatedPhone phone;
    phone.udid = entry["udid"].get<std::string>();
    phone.deviceId = entry.value("deviceId", phone.deviceId);
    phone.productId = entry.value("productId", phone.productId);
    phone.connectionType = entry.value("connectionType", phone.connectionType);
    phone.locationId = entry.value("locationId", phone.locationId);
    phone.deviceName = entry.value("name", phone.deviceName);
    phone.productType = entry.value("productType", phone.productType);
    phone.productVersion = entry.value("productVersion", phone.productVersion);
    phone.paired = entry.value("paired", phone.paired);
    phone.locked = entry.value("locked", phone.locked);
    phone.lockdown = lookup(LockdownNames, entry.value("lockdown", std::string("answer")), "lockdown behaviour");
    phone.lockdownError = entry.value("lockdownError", phone.lockdownError);
    return phone;
}

} // namespace

UsbmuxdFixture parseUsbmuxdFixture(std::string_view text)
{
    UsbmuxdFixture fixture;
    try {
        const json document = json::parse(text);
        if (!document.is_object())
            throw std::invalid_argument("the fixture must be a JSON object");
        if (document.contains("phones")) {
            if (!document["phones"].is_array())
                throw std::invalid_argument("\"phones\" must be an array");
            for (const json& entry : document["phones"])
                fixture.phones.push_back(phoneFrom(entry));
        }
        if (document.contains("fault")) {
            const json& fault = document["fault"];
            if (!fault.is_object())
                throw std::invalid_argument("\"fault\" must be an object");
            fixture.fault.kind = lookup(FaultNames, fault.value("kind", std::string("none")), "fault kind");
            fixture.fault.messageType = fault.value("messageType", std::string());
            fixture.fault.delayMs = fault.value("delayMs", 0);
        }
    } catch (const json::exception& error) {
        throw std::invalid_argument(std::string("bad usbmuxd fixture: ") + error.what());
    }
    return fixture;
}

} // namespace tavrin::sim
