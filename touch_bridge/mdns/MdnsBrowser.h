#pragma once
// Browsing one DNS-SD service type over the bridge's own multicast-DNS sockets (RFC 6762,
// RFC 6763): rounds of questions for what is still missing, answers collected until the
// deadline, and the direct query to one known peer by legacy unicast.
#include "mdns/DiscoveryRecords.h"
#include "mdns/MdnsListeners.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bridge::mdns {

// The RemotePairing service that phones advertise on the local network.
inline constexpr char kRemotePairingServiceType[] = "_remotepairing._tcp.local.";

struct BrowseOptions {
    std::chrono::steady_clock::duration queryRetry = std::chrono::seconds(1);
    DiscoveryCaps caps;
    std::size_t maxQueuedDatagrams = 256;
    // The machine's interfaces; a test may point the listeners elsewhere.
    std::function<ListenerSetup(std::size_t maxQueuedDatagrams)> listenerSetup = localListenerSetup;
    // Address to interface; none when the adapters cannot be described.
    std::function<std::optional<AddressInterfaceLookup>()> addressLookup;
};

// The whole time-out is spent collecting (a negative one counts as 0). MdnsDiscoveryError when
// no listener opens.
asio::awaitable<std::vector<ServiceAnswer>> browse_service(const std::string& serviceType,
                                                           std::chrono::steady_clock::duration timeout,
                                                           const BrowseOptions& options = {});
asio::awaitable<std::vector<ServiceAnswer>> browse_remotepairing(std::chrono::steady_clock::duration timeout,
                                                                 const BrowseOptions& options = {});

// One PTR question with the unicast-response bit to the peer's port 5353 from an ephemeral port;
// the sorted ports of the first answer that names any, empty on a failure or at the time-out.
asio::awaitable<std::vector<std::uint16_t>> query_remotepairing_peer(const std::string& peer,
                                                                     std::chrono::steady_clock::duration timeout,
                                                                     std::uint16_t peerPort = kMdnsPort);

} // namespace bridge::mdns
