/* The pipe header is plain C: a C translation unit sees the same layout. */
#include "HubProtocol.h"

size_t hub_header_size_from_c(void)
{
    return sizeof(HubMessageHeader);
}

size_t hub_os_version_offset_from_c(void)
{
    return offsetof(HubMessageHeader, osVersion);
}
