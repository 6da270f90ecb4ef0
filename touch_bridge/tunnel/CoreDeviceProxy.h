#pragma once
// The CoreDevice tunnel proxy, a lockdown service of the phone: its connection carries the TCP
// tunnel's handshake and packets (UserspaceTunnel.h).
#include "services/ServiceConnection.h"

#include <asio/awaitable.hpp>

#include <memory>

namespace bridge {
class OwnedLockdownServices;
}

namespace bridge::tunnel {

inline constexpr char kCoreDeviceProxyService[] = "com.apple.internal.devicecompute.CoreDeviceProxy";

// Starts the proxy over `lockdown`; the connection is under TLS as lockdown asks and belongs to
// the caller. A phone that does not offer it fails with an InvalidService device failure.
asio::awaitable<std::unique_ptr<services::ServiceConnection>> startCoreDeviceProxy(OwnedLockdownServices& lockdown);

} // namespace bridge::tunnel
