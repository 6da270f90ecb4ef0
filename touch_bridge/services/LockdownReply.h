#pragma once
// How the client reads what lockdown and the phone's services answer, apart from the socket
// work: a document of a length-prefixed frame, the reply's error, and StartService's answer.
#include "device/PropertyList.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bridge::services {

// What StartService answered.
struct ServiceAttributes {
    std::uint16_t port = 0;
    bool enableServiceSsl = false;
};

// Either property-list form; a MuxProtocol device failure for anything else.
plist::Value parseLockdownDocument(std::string_view document);
// A reply that is no dictionary, or that carries "Error", throws its failure.
void checkLockdownReply(std::string_view request, const plist::Value& reply);
// A port from 1 to 65535 or a MuxProtocol device failure.
ServiceAttributes serviceAttributesFromReply(const plist::Value& reply, const std::string& service);

} // namespace bridge::services
