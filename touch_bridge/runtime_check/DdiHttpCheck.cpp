// The developer disk image downloads' HTTP client: it can be made ready without taking any proxy
// from the environment; no connection is made.
#include "runtime_check/BridgeRuntimeCheck.h"

#include "ddi/DdiHttp.h"

namespace bridge {

void check_ddi_async_http_transport()
{
    if (!ddi::httpClientOpens())
        throw RuntimeCheckError("DDI HTTP client closed unexpectedly");
}

} // namespace bridge
