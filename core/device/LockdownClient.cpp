#include "device/LockdownClient.h"

#include "device/DeviceStatusText.h"
#include "device/LockdownFrame.h"
#include "device/Utf16Text.h"
#include "transport/SocketClient.h"

namespace transport {
namespace {

std::u16string textOf(const plist::Value& value)
{
    return value.kind() == plist::Value::String ? utf8ToWide(value.text()) : std::u16string();
}

} // namespace

plist::Value lockdownExchange(const LoopbackSocket& tunnel, const plist::Value& request)
{
    sendAll(tunnel, encodeLockdownFrame(plist::serialize(request)));
    const std::size_t length = checkLockdownLength(receiveExact(tunnel, 4));
    return plist::parse(receiveExact(tunnel, length));
}

void applyLockdownValues(const plist::Value& reply, DeviceListEntry& entry)
{
    if (const plist::Value* error = reply.find("Error")) {
        entry.status = std::u16string(status::LockdownRefused) + textOf(*error);
        return;
    }
    const plist::Value* values = reply.find("Value");
    if (values == nullptr || values->kind() != plist::Value::Dictionary)
        return;
    entry.lockdownAccessible = 1;
    if (const plist::Value* name = values->find("DeviceName"))
        entry.name = textOf(*name);
    if (const plist::Value* type = values->find("ProductType"))
        entry.productType = textOf(*type);
    if (const plist::Value* version = values->find("ProductVersion"))
        entry.productVersion = textOf(*version);
    if (entry.name.empty())
        entry.name = u"iPhone";
}

void lockdownGetValues(const LoopbackSocket& tunnel, DeviceListEntry& entry)
{
    plist::Value::DictionaryType request;
    request.emplace("Label", plist::Value("Tavrin"));
    request.emplace("Request", plist::Value("GetValue"));
    applyLockdownValues(lockdownExchange(tunnel, plist::Value(std::move(request))), entry);
}

} // namespace transport
