// The userspace tunnel: the process's lwIP stack starts and takes a tunnel's interface up and down
// again, with no adapter, packet or peer involved.
#include "runtime_check/BridgeRuntimeCheck.h"

#include "BridgeErrors.h"
#include "netstack/LwipStack.h"
#include "netstack/TunnelInterface.h"

#include <asio/io_context.hpp>

namespace bridge {

void check_userspace_tunnel()
{
    try {
        netstack::LwipStack::ensureStarted();
        // Never run: nothing the interface hands out is read.
        asio::io_context loop;
        tunnel::TunnelParameters parameters;
        parameters.clientAddress = "fd00:7461:7672::2";
        parameters.clientNetmask = "ffff:ffff:ffff:ffff::";
        parameters.serverAddress = "fd00:7461:7672::1";
        netstack::TunnelInterface interface(loop.get_executor(), parameters);
        interface.setPeer(parameters.serverAddress);
        const bool opened = interface.isOpen();
        interface.close();
        if (!opened || interface.isOpen())
            throw RuntimeCheckError("userspace tunnel interface could not be brought up and down");
    } catch (const BridgeFailure& failure) {
        throw RuntimeCheckError(std::string("userspace tunnel could not be loaded: ") + failure.what());
    }
}

} // namespace bridge
