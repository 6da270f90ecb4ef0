#include "netstack/TunnelInterface.h"

#include "BridgeErrors.h"
#include "async/AsyncEvent.h"
#include "netstack/LwipStack.h"

#include <asio/post.hpp>

#include <lwip/ip6.h>
#include <lwip/ip6_addr.h>
#include <lwip/netif.h>
#include <lwip/pbuf.h>
#include <lwip/tcpip.h>

#include <deque>

namespace bridge::netstack {

struct TunnelInterface::State : std::enable_shared_from_this<TunnelInterface::State> {
    State(asio::any_io_executor executor, std::uint32_t linkMtu) : loop(executor), outgoingReady(executor), mtu(linkMtu) {}

    asio::any_io_executor loop;
    // Loop thread only.
    std::deque<std::vector<std::uint8_t>> outgoing;
    AsyncEvent outgoingReady;
    bool closed = false;
    // Under the core lock.
    struct netif lwip {};
    bool added = false;
    std::uint32_t mtu;
};

namespace {

ip6_addr_t parseAddress(const std::string& text)
{
    ip6_addr_t address{};
    if (text.empty() || ip6addr_aton(text.c_str(), &address) == 0)
        throw BridgeFailure("TunnelProtocolError", "the tunnel address '" + text + "' is not an IPv6 address");
    ip6_addr_clear_zone(&address);
    return address;
}

// Runs on whichever thread holds the core lock (the tcpip thread, or ours inside a send): only
// copies the packet and hands it to the event loop.
err_t sendToTunnel(struct netif* lwip, struct pbuf* packet, const ip6_addr_t*)
{
    auto* state = static_cast<TunnelInterface::State*>(lwip->state);
    std::vector<std::uint8_t> bytes(packet->tot_len);
    pbuf_copy_partial(packet, bytes.data(), packet->tot_len, 0);
    asio::post(state->loop, [weak = state->weak_from_this(), bytes = std::move(bytes)]() mutable {
        const auto alive = weak.lock();
        if (!alive || alive->closed)
            return;
        alive->outgoing.push_back(std::move(bytes));
        alive->outgoingReady.set();
    });
    return ERR_OK;
}

// The tunnel carries IPv6 only.
err_t refuseIpv4(struct netif*, struct pbuf*, const ip4_addr_t*)
{
    return ERR_IF;
}

err_t setUpInterface(struct netif* lwip)
{
    auto* state = static_cast<TunnelInterface::State*>(lwip->state);
    lwip->name[0] = 'c';
    lwip->name[1] = 't';
    lwip->output = refuseIpv4;
    lwip->output_ip6 = sendToTunnel;
    lwip->mtu = static_cast<u16_t>(std::min<std::uint32_t>(state->mtu, 0xFFFF));
    lwip->mtu6 = lwip->mtu;
    lwip->flags = NETIF_FLAG_LINK_UP;
    return ERR_OK;
}

} // namespace

TunnelInterface::TunnelInterface(asio::any_io_executor loop, const tunnel::TunnelParameters& parameters)
    : state_(std::make_shared<State>(loop, parameters.mtu == 0 ? tunnel::kDefaultTunnelMtu : parameters.mtu)),
      localAddress_(parameters.clientAddress)
{
    const ip6_addr_t address = parseAddress(parameters.clientAddress);
    CoreLock lock;
    if (netif_add_noaddr(&state_->lwip, state_.get(), setUpInterface, tcpip_input) == nullptr)
        throw BridgeFailure("TunnelProtocolError", "the userspace stack refused the tunnel's interface");
    state_->added = true;
    // The phone assigned the address: no duplicate detection, no autoconfiguration.
    state_->lwip.ip6_autoconfig_enabled = 0;
    s8_t index = 0;
    netif_add_ip6_address(&state_->lwip, &address, &index);
    if (index >= 0)
        netif_ip6_addr_set_state(&state_->lwip, index, IP6_ADDR_PREFERRED);
    netif_set_up(&state_->lwip);
    // Router solicitations would only be noise inside a point-to-point tunnel.
    state_->lwip.rs_count = 0;
}

TunnelInterface::~TunnelInterface()
{
    close();
}

void TunnelInterface::setPeer(const std::string& address)
{
    parseAddress(address);
    peer_ = address;
}

void TunnelInterface::input(const std::vector<std::uint8_t>& packet)
{
    if (packet.empty() || packet.size() > 0xFFFF)
        return;
    CoreLock lock;
    if (!state_->added)
        return;
    struct pbuf* buffer = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(packet.size()), PBUF_RAM);
    if (buffer == nullptr)
        return; // out of memory: the packet is dropped and TCP sends it again
    pbuf_take(buffer, packet.data(), static_cast<u16_t>(packet.size()));
    ip6_input(buffer, &state_->lwip);
}

asio::awaitable<std::optional<std::vector<std::uint8_t>>> TunnelInterface::nextOutgoing(std::size_t limit)
{
    const std::shared_ptr<State> state = state_;
    for (;;) {
        if (!state->outgoing.empty()) {
            std::vector<std::uint8_t> packets = std::move(state->outgoing.front());
            state->outgoing.pop_front();
            while (!state->outgoing.empty() && packets.size() + state->outgoing.front().size() <= limit) {
                const std::vector<std::uint8_t>& next = state->outgoing.front();
                packets.insert(packets.end(), next.begin(), next.end());
                state->outgoing.pop_front();
            }
            co_return packets;
        }
        if (state->closed)
            co_return std::nullopt;
        state->outgoingReady.clear();
        co_await state->outgoingReady.wait();
    }
}

void TunnelInterface::close()
{
    {
        CoreLock lock;
        if (state_->added) {
            netif_set_down(&state_->lwip);
            netif_remove(&state_->lwip);
            state_->added = false;
        }
    }
    state_->closed = true;
    state_->outgoing.clear();
    state_->outgoingReady.set();
}

bool TunnelInterface::isOpen() const
{
    return !state_->closed;
}

netif* TunnelInterface::lwipInterface() const
{
    return &state_->lwip;
}

} // namespace bridge::netstack
