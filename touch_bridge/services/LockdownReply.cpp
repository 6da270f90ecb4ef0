#include "services/LockdownReply.h"

#include "BridgeErrors.h"
#include "services/LockdownErrors.h"

namespace bridge::services {

using plist::Value;

Value parseLockdownDocument(std::string_view document)
{
    try {
        return plist::parseAny(document);
    } catch (const plist::ParseError& error) {
        throw DeviceFailure(DeviceFailureKind::MuxProtocol, std::string("unreadable lockdown reply: ") + error.what());
    }
}

void checkLockdownReply(std::string_view request, const Value& reply)
{
    if (reply.kind() != Value::Dictionary)
        throw DeviceFailure(DeviceFailureKind::MuxProtocol, "lockdown reply is not a dictionary");
    if (const Value* error = reply.find("Error"))
        std::rethrow_exception(lockdownFailure(request, error->textOr("UnknownError")));
}

ServiceAttributes serviceAttributesFromReply(const Value& reply, const std::string& service)
{
    const Value* port = reply.find("Port");
    if (port == nullptr || port->kind() != Value::Integer || port->integer() <= 0 || port->integer() > 65535)
        throw DeviceFailure(DeviceFailureKind::MuxProtocol, "StartService of " + service + " gave no port");
    const Value* ssl = reply.find("EnableServiceSSL");
    return {static_cast<std::uint16_t>(port->integer()),
            ssl != nullptr && ssl->kind() == Value::Boolean && ssl->boolean()};
}

} // namespace bridge::services
