#pragma once
/* The DNS-SD client functions this library offers: service registration and TXT-record
 * building, in the public DNS-SD C interface (names, argument types and error values), so a
 * caller built against that interface links to it unchanged. Browsing, resolving and record
 * queries are not offered. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DNSSD_EXPORT __attribute__((visibility("default")))

typedef struct _DNSServiceRef_t* DNSServiceRef;
typedef uint32_t DNSServiceFlags;
typedef int32_t DNSServiceErrorType;

enum {
    kDNSServiceErr_NoError = 0,
    kDNSServiceErr_Unknown = -65537,
    kDNSServiceErr_NoMemory = -65539,
    kDNSServiceErr_BadParam = -65540,
};

/* The caller's TXT record: 16 opaque bytes, pointer-aligned. */
typedef union _TXTRecordRef_t {
    char PrivateData[16];
    char* ForceNaturalAlignment;
} TXTRecordRef;

typedef void (*DNSServiceRegisterReply)(DNSServiceRef sdRef, DNSServiceFlags flags, DNSServiceErrorType errorCode,
                                        const char* name, const char* regtype, const char* domain, void* context);

/* port is in network byte order. */
DNSSD_EXPORT DNSServiceErrorType DNSServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                                    const char* name, const char* regtype, const char* domain,
                                                    const char* host, uint16_t port, uint16_t txtLen,
                                                    const void* txtRecord, DNSServiceRegisterReply callBack,
                                                    void* context);
DNSSD_EXPORT void DNSServiceRefDeallocate(DNSServiceRef sdRef);

DNSSD_EXPORT void TXTRecordCreate(TXTRecordRef* txtRecord, uint16_t bufferLen, void* buffer);
DNSSD_EXPORT DNSServiceErrorType TXTRecordSetValue(TXTRecordRef* txtRecord, const char* key, uint8_t valueSize,
                                                   const void* value);
DNSSD_EXPORT const void* TXTRecordGetBytesPtr(const TXTRecordRef* txtRecord);
DNSSD_EXPORT uint16_t TXTRecordGetLength(const TXTRecordRef* txtRecord);
DNSSD_EXPORT void TXTRecordDeallocate(TXTRecordRef* txtRecord);

#ifdef __cplusplus
}
#endif
