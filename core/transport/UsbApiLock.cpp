/*
 * Creates the shared lock on first use.
 */
#include "transport/UsbApiLock.h"

namespace transport {

std::shared_mutex& usbApiLock()
{
    // Never deleted, so code running during static destruction can still lock it.
    static auto* lock = new std::shared_mutex;
    return *lock;
}

} // namespace transport
