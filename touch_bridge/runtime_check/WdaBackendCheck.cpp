// The WebDriverAgent backend is linked in: its identity rule, its run operation and its failure
// type are there.
#include "runtime_check/BridgeRuntimeCheck.h"

#include "wda/WdaIdentity.h"
#include "wda/WdaUsbBackend.h"
#include "wda/WdaUsbError.h"

#include <type_traits>

namespace bridge {

void check_wda_usb_backend()
{
    static_assert(std::is_base_of_v<BridgeFailure, wda::WdaUsbError>);
    asio::awaitable<void> (wda::WdaUsbBackend::*run)() = &wda::WdaUsbBackend::run;
    if (wda::identity("ab-cd") != "ABCD" || run == nullptr)
        throw RuntimeCheckError("WDA USB backend did not load");
}

} // namespace bridge
