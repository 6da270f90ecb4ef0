#include "services/PairRecord.h"

#include "device/Base64.h"

namespace bridge::services {
namespace {

using plist::Value;

std::string dataField(const Value& record, std::string_view key)
{
    const Value* value = record.find(key);
    if (value == nullptr || value->kind() != Value::Data)
        return {};
    return plist::decodeBase64(value->text()).value_or(std::string());
}

std::string textField(const Value& record, std::string_view key)
{
    const Value* value = record.find(key);
    return value != nullptr && value->kind() == Value::String ? value->text() : std::string();
}

Value dataValue(std::string_view bytes)
{
    return Value::data(plist::encodeBase64(bytes));
}

} // namespace

std::optional<PairRecord> pairRecordFromPlist(const Value& record)
{
    PairRecord result;
    result.hostId = textField(record, "HostID");
    result.systemBuid = textField(record, "SystemBUID");
    result.hostCertificate = dataField(record, "HostCertificate");
    result.hostPrivateKey = dataField(record, "HostPrivateKey");
    result.rootCertificate = dataField(record, "RootCertificate");
    result.rootPrivateKey = dataField(record, "RootPrivateKey");
    result.deviceCertificate = dataField(record, "DeviceCertificate");
    result.escrowBag = dataField(record, "EscrowBag");
    result.wifiMacAddress = textField(record, "WiFiMACAddress");
    if (result.hostId.empty() || result.hostCertificate.empty() || result.hostPrivateKey.empty())
        return std::nullopt;
    return result;
}

Value pairRecordToPlist(const PairRecord& record)
{
    Value result = pairRequestRecord(record);
    auto& entries = result.dictionary();
    entries.emplace("HostPrivateKey", dataValue(record.hostPrivateKey));
    entries.emplace("RootPrivateKey", dataValue(record.rootPrivateKey));
    if (!record.escrowBag.empty())
        entries.emplace("EscrowBag", dataValue(record.escrowBag));
    if (!record.wifiMacAddress.empty())
        entries.emplace("WiFiMACAddress", Value(record.wifiMacAddress));
    return result;
}

Value pairRequestRecord(const PairRecord& record)
{
    return Value(Value::DictionaryType{{"DeviceCertificate", dataValue(record.deviceCertificate)},
                                       {"HostCertificate", dataValue(record.hostCertificate)},
                                       {"HostID", Value(record.hostId)},
                                       {"RootCertificate", dataValue(record.rootCertificate)},
                                       {"SystemBUID", Value(record.systemBuid)}});
}

} // namespace bridge::services
