#include "netstack/LwipStack.h"

// lwIP's configuration header declares the core lock's functions without C linkage of its own.
extern "C" {
#include <lwip/tcpip.h>
}

#include <future>
#include <mutex>

namespace bridge::netstack {

void LwipStack::ensureStarted()
{
    static std::once_flag started;
    std::call_once(started, [] {
        std::promise<void> ready;
        tcpip_init([](void* promise) { static_cast<std::promise<void>*>(promise)->set_value(); }, &ready);
        ready.get_future().wait();
    });
}

CoreLock::CoreLock()
{
    LwipStack::ensureStarted();
    sys_lock_tcpip_core();
}

CoreLock::~CoreLock()
{
    sys_unlock_tcpip_core();
}

} // namespace bridge::netstack
