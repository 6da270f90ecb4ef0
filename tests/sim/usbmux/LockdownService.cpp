#include "sim/usbmux/LockdownService.h"

namespace tavrin::sim {
using plist::Value;

namespace {

Value dictionary(std::initializer_list<std::pair<const std::string, Value>> entries)
{
    return Value(Value::DictionaryType(entries));
}

} // namespace

Value lockdownValues(const SimulatedPhone& phone)
{
    Value values = dictionary({{"BuildVersion", Value(phone.buildVersion)},
                               {"DeviceClass", Value("iPhone")},
                               {"ProductName", Value("iPhone OS")},
                               {"ProductType", Value(phone.productType)},
                               {"ProductVersion", Value(phone.productVersion)},
                               {"SerialNumber", Value("SIM" + phone.udid.substr(0, 9))},
                               {"UniqueChipID", Value(phone.uniqueChipId)},
                               {"UniqueDeviceID", Value(phone.reportedUdid.empty() ? phone.udid : phone.reportedUdid)}});
    if (!phone.deviceName.empty())
        values.dictionary().emplace("DeviceName", Value(phone.deviceName));
    return values;
}

LockdownAnswer answerLockdown(const SimulatedPhone& phone, const Value& request)
{
    const Value* requestValue = request.find("Request");
    const std::string name = requestValue == nullptr ? std::string() : requestValue->textOr("");
    if (name == "QueryType")
        return {dictionary({{"Request", Value("QueryType")}, {"Type", Value("com.apple.mobile.lockdown")}})};
    if (name == "Goodbye")
        return {dictionary({{"Request", Value("Goodbye")}, {"Result", Value("Success")}}), LockdownStep::End};
    if (name != "GetValue")
        return {dictionary({{"Error", Value("InvalidRequest")}, {"Request", Value(name)}})};
    if (phone.locked)
        return {std::nullopt, LockdownStep::End};
    switch (phone.lockdown) {
    case LockdownBehaviour::RefuseWithError:
        return {dictionary({{"Error", Value(phone.lockdownError)}, {"Request", Value("GetValue")}})};
    case LockdownBehaviour::NoValue: return {dictionary({{"Request", Value("GetValue")}})};
    case LockdownBehaviour::Stall: return {std::nullopt, LockdownStep::StallUntilClose};
    case LockdownBehaviour::BadLength: return {std::nullopt, LockdownStep::BadLengthThenStall};
    default: break;
    }
    const Value values = lockdownValues(phone);
    const Value* key = request.find("Key");
    if (key == nullptr)
        return {dictionary({{"Request", Value("GetValue")}, {"Value", values}})};
    if (const Value* value = values.find(key->textOr("")))
        return {dictionary({{"Key", *key}, {"Request", Value("GetValue")}, {"Value", *value}})};
    return {dictionary({{"Error", Value("MissingValue")}, {"Key", *key}, {"Request", Value("GetValue")}})};
}

} // namespace tavrin::sim
