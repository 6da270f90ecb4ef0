/* A caller built on Debian's dns_sd.h, linked to this library: the types, the values and the
 * calls agree. Exits 0 when every check holds, and names the first that does not. */
#include <dns_sd.h>

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

size_t ourTxtRecordRefSize(void);
size_t ourTxtRecordRefAlignment(void);
long ourNoError(void);
long ourUnknown(void);
long ourNoMemory(void);
long ourBadParam(void);

static int failures;

#define CHECK(condition)                                                                                                \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition);                                            \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (0)

static void onReply(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error, const char* name,
                    const char* type, const char* domain, void* context)
{
    (void)ref, (void)flags, (void)error, (void)name, (void)type, (void)domain, (void)context;
}

int main(void)
{
    CHECK(sizeof(TXTRecordRef) == ourTxtRecordRefSize());
    CHECK(_Alignof(TXTRecordRef) == ourTxtRecordRefAlignment());
    CHECK(kDNSServiceErr_NoError == ourNoError());
    CHECK(kDNSServiceErr_Unknown == ourUnknown());
    CHECK(kDNSServiceErr_NoMemory == ourNoMemory());
    CHECK(kDNSServiceErr_BadParam == ourBadParam());

    TXTRecordRef txt;
    TXTRecordCreate(&txt, 0, NULL);
    CHECK(TXTRecordGetLength(&txt) == 0);
    CHECK(TXTRecordGetBytesPtr(&txt) == NULL);
    CHECK(TXTRecordSetValue(&txt, "features", 14, "0x5A7FFEE6,0x0") == kDNSServiceErr_NoError);
    CHECK(TXTRecordSetValue(&txt, "flag", 0, NULL) == kDNSServiceErr_NoError);
    CHECK(TXTRecordSetValue(&txt, "a=b", 1, "x") == kDNSServiceErr_BadParam);
    static const char expected[] = "\x17" "features=0x5A7FFEE6,0x0" "\x04" "flag";
    CHECK(TXTRecordGetLength(&txt) == sizeof(expected) - 1);
    CHECK(TXTRecordGetBytesPtr(&txt) != NULL && memcmp(TXTRecordGetBytesPtr(&txt), expected, sizeof(expected) - 1) == 0);

    DNSServiceRef ref = NULL;
    CHECK(DNSServiceRegister(NULL, 0, 0, "Name", "_airplay._tcp", NULL, NULL, htons(7001), 0, NULL, onReply, NULL)
          == kDNSServiceErr_BadParam);
    CHECK(DNSServiceRegister(&ref, 0, 0, "", "_airplay._tcp", NULL, NULL, htons(7001), 0, NULL, onReply, NULL)
          == kDNSServiceErr_BadParam);
    /* No responder answers on this test's bus: the registration waits, and releasing it cancels. */
    CHECK(DNSServiceRegister(&ref, 0, 0, "Name", "_airplay._tcp", NULL, NULL, htons(7001), TXTRecordGetLength(&txt),
                             TXTRecordGetBytesPtr(&txt), onReply, NULL)
          == kDNSServiceErr_NoError);
    CHECK(ref != NULL);
    DNSServiceRefDeallocate(ref);
    DNSServiceRefDeallocate(NULL);
    TXTRecordDeallocate(&txt);
    return failures == 0 ? 0 : 1;
}
