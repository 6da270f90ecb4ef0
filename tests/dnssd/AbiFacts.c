/* What this library's own header says of the interface, for comparison with a caller's. */
#include "DnsSdApi.h"

#include <stddef.h>

size_t ourTxtRecordRefSize(void) { return sizeof(TXTRecordRef); }
size_t ourTxtRecordRefAlignment(void) { return _Alignof(TXTRecordRef); }
long ourNoError(void) { return kDNSServiceErr_NoError; }
long ourUnknown(void) { return kDNSServiceErr_Unknown; }
long ourNoMemory(void) { return kDNSServiceErr_NoMemory; }
long ourBadParam(void) { return kDNSServiceErr_BadParam; }
