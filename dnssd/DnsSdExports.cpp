// The seven functions the library exports.
#include "DnsSdApi.h"
#include "RegistrationRegistry.h"
#include "TxtRecordData.h"

#include <cstring>
#include <new>

namespace {

static_assert(sizeof(TXTRecordRef) == 16, "a TXT record reference is 16 opaque bytes");

// The reference's first 8 bytes hold the record's data, the next 8 stay 0.
dnssd::TxtRecordData* dataOf(const TXTRecordRef* record)
{
    dnssd::TxtRecordData* data = nullptr;
    std::memcpy(&data, record->PrivateData, sizeof(data));
    return data;
}

void setData(TXTRecordRef* record, dnssd::TxtRecordData* data)
{
    std::memset(record->PrivateData, 0, sizeof(record->PrivateData));
    std::memcpy(record->PrivateData, &data, sizeof(data));
}

} // namespace

extern "C" {

DNSServiceErrorType DNSServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags /*flags*/, uint32_t interfaceIndex,
                                       const char* name, const char* regtype, const char* /*domain*/,
                                       const char* /*host*/, uint16_t port, uint16_t txtLen, const void* txtRecord,
                                       DNSServiceRegisterReply callBack, void* context)
{
    if (sdRef == nullptr || name == nullptr || *name == '\0' || regtype == nullptr || *regtype == '\0')
        return kDNSServiceErr_BadParam;
    *sdRef = nullptr;
    try {
        return dnssd::RegistrationRegistry::process().registerService(sdRef, interfaceIndex, name, regtype, port,
                                                                      txtLen, txtRecord, callBack, context);
    } catch (...) {
        *sdRef = nullptr;
        return kDNSServiceErr_NoMemory;
    }
}

void DNSServiceRefDeallocate(DNSServiceRef sdRef)
{
    if (sdRef != nullptr)
        dnssd::RegistrationRegistry::process().release(reinterpret_cast<dnssd::ClientRef*>(sdRef));
}

void TXTRecordCreate(TXTRecordRef* txtRecord, uint16_t /*bufferLen*/, void* /*buffer*/)
{
    if (txtRecord != nullptr)
        setData(txtRecord, new (std::nothrow) dnssd::TxtRecordData);
}

DNSServiceErrorType TXTRecordSetValue(TXTRecordRef* txtRecord, const char* key, uint8_t valueSize, const void* value)
{
    if (txtRecord == nullptr || key == nullptr || *key == '\0' || std::strchr(key, '=') != nullptr
        || (valueSize > 0 && value == nullptr))
        return kDNSServiceErr_BadParam;
    auto* data = dataOf(txtRecord);
    if (data == nullptr)
        return kDNSServiceErr_BadParam;
    try {
        const std::string_view text(static_cast<const char*>(value), value == nullptr ? 0 : valueSize);
        return data->setValue(key, text) == dnssd::TxtRecordData::Result::Ok ? kDNSServiceErr_NoError
                                                                             : kDNSServiceErr_BadParam;
    } catch (const std::bad_alloc&) {
        return kDNSServiceErr_NoMemory;
    }
}

const void* TXTRecordGetBytesPtr(const TXTRecordRef* txtRecord)
{
    const auto* data = txtRecord == nullptr ? nullptr : dataOf(txtRecord);
    if (data == nullptr || data->bytes().empty())
        return nullptr;
    return data->bytes().data();
}

uint16_t TXTRecordGetLength(const TXTRecordRef* txtRecord)
{
    const auto* data = txtRecord == nullptr ? nullptr : dataOf(txtRecord);
    return data == nullptr ? 0 : static_cast<uint16_t>(data->bytes().size());
}

void TXTRecordDeallocate(TXTRecordRef* txtRecord)
{
    if (txtRecord == nullptr)
        return;
    delete dataOf(txtRecord);
    setData(txtRecord, nullptr);
}

} // extern "C"
