#include "mdns/MdnsListeners.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"

#include "platform/network_adapters.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <sys/socket.h>

namespace bridge::mdns {
namespace {

using asio::ip::udp;
using ReusePort = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

constexpr std::size_t kMaxDatagramBytes = 65535;
const asio::ip::address_v4 kGroupV4 = asio::ip::make_address_v4("224.0.0.251");
const asio::ip::address_v6 kGroupV6 = asio::ip::make_address_v6("ff02::fb");

std::string joinTexts(const std::vector<std::string>& texts, const std::string& separator)
{
    std::string joined;
    for (const auto& text : texts)
        joined += (joined.empty() ? "" : separator) + text;
    return joined;
}

} // namespace

struct MdnsListeners::State {
    explicit State(const asio::any_io_executor& executor) : v4(executor), v6(executor), wake(executor) {}

    udp::socket v4;
    udp::socket v6;
    std::vector<asio::ip::address_v4> v4Interfaces;
    std::vector<std::uint32_t> v6Indices;
    std::uint16_t port = kMdnsPort;
    std::deque<ReceivedDatagram> queue;
    std::size_t capacity = 256;
    std::size_t dropped = 0;
    asio::steady_timer wake;
};

namespace {

asio::awaitable<void> receiveLoop(std::shared_ptr<MdnsListeners::State> state, bool ipv6)
{
    std::vector<std::uint8_t> buffer(kMaxDatagramBytes);
    udp::socket& socket = ipv6 ? state->v6 : state->v4;
    for (;;) {
        udp::endpoint sender;
        std::error_code error;
        const std::size_t size = co_await socket.async_receive_from(asio::buffer(buffer), sender,
                                                                    asio::redirect_error(asio::use_awaitable, error));
        if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor || !socket.is_open())
            co_return;
        if (error)
            continue;
        if (state->queue.size() >= state->capacity) {
            ++state->dropped;
            continue;
        }
        DatagramSource source{ipv6, ipv6 && sender.address().is_v6() ? sender.address().to_v6().scope_id() : 0};
        state->queue.push_back({std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size)),
                                source});
        state->wake.cancel();
    }
}

template <typename Socket, typename Endpoint>
void bindShared(Socket& socket, const Endpoint& endpoint)
{
    socket.set_option(asio::socket_base::reuse_address(true));
    std::error_code ignored;
    socket.set_option(ReusePort(true), ignored); // where the system offers it
    socket.bind(endpoint);
}

std::string openV4(MdnsListeners::State& state, const ListenerSetup& setup)
{
    try {
        state.v4.open(udp::v4());
        bindShared(state.v4, udp::endpoint(asio::ip::address_v4::any(), setup.port));
        state.v4.set_option(asio::ip::multicast::hops(255));
        for (const auto& text : setup.ipv4Interfaces) {
            std::error_code error;
            const auto address = asio::ip::make_address_v4(text, error);
            if (error)
                continue;
            state.v4.set_option(asio::ip::multicast::join_group(kGroupV4, address), error);
            if (!error)
                state.v4Interfaces.push_back(address);
        }
        if (state.v4Interfaces.empty())
            throw std::runtime_error("No usable local mDNS multicast interface for address family IPv4");
        return {};
    } catch (const std::exception& failure) {
        std::error_code ignored;
        state.v4.close(ignored);
        return failure.what();
    }
}

std::string openV6(MdnsListeners::State& state, const ListenerSetup& setup)
{
    try {
        state.v6.open(udp::v6());
        state.v6.set_option(asio::ip::v6_only(true));
        bindShared(state.v6, udp::endpoint(asio::ip::address_v6::any(), setup.port));
        state.v6.set_option(asio::ip::multicast::hops(255));
        for (const std::uint32_t index : setup.ipv6Indices) {
            std::error_code error;
            state.v6.set_option(asio::ip::multicast::join_group(kGroupV6, index), error);
            if (!error)
                state.v6Indices.push_back(index);
        }
        if (state.v6Indices.empty())
            throw std::runtime_error("No usable local mDNS multicast interface for address family IPv6");
        return {};
    } catch (const std::exception& failure) {
        std::error_code ignored;
        state.v6.close(ignored);
        return failure.what();
    }
}

} // namespace

ListenerSetup localListenerSetup(std::size_t maxQueuedDatagrams)
{
    ListenerSetup setup;
    setup.maxQueuedDatagrams = maxQueuedDatagrams;
    if (const auto adapters = platform::net::listNetworkAdapters()) {
        for (const auto& adapter : *adapters)
            for (const auto& address : adapter.addresses) {
                std::error_code error;
                const auto parsed = asio::ip::make_address_v4(address.address, error);
                if (!address.ipv6 && !error && !parsed.is_loopback() && !parsed.is_unspecified())
                    setup.ipv4Interfaces.push_back(address.address);
            }
    }
    std::sort(setup.ipv4Interfaces.begin(), setup.ipv4Interfaces.end());
    setup.ipv4Interfaces.erase(std::unique(setup.ipv4Interfaces.begin(), setup.ipv4Interfaces.end()),
                               setup.ipv4Interfaces.end());
    if (setup.ipv4Interfaces.empty())
        setup.ipv4Interfaces.push_back("0.0.0.0");
    setup.ipv6Indices = platform::net::listInterfaceIndices();
    return setup;
}

std::unique_ptr<MdnsListeners> MdnsListeners::open(const asio::any_io_executor& executor, const ListenerSetup& setup)
{
    auto state = std::make_shared<State>(executor);
    state->capacity = setup.maxQueuedDatagrams;
    state->port = setup.port;
    std::vector<std::string> failures;
    for (const bool ipv6 : {false, true}) {
        const std::string failure = ipv6 ? openV6(*state, setup) : openV4(*state, setup);
        if (failure.empty()) {
            asio::co_spawn(executor, receiveLoop(state, ipv6), asio::detached);
            continue;
        }
        log::info("Optional mDNS address family unavailable: " + failure);
        failures.push_back(failure);
    }
    if (!state->v4.is_open() && !state->v6.is_open())
        throw MdnsDiscoveryError("Failed to open local mDNS listeners (UDP/5353); check enabled network adapters, "
                                 "local discovery access and port binding. "
                                 + joinTexts(failures, "; "));
    return std::unique_ptr<MdnsListeners>(new MdnsListeners(std::move(state)));
}

MdnsListeners::~MdnsListeners()
{
    close();
}

void MdnsListeners::close()
{
    std::error_code ignored;
    state_->v4.close(ignored);
    state_->v6.close(ignored);
    state_->wake.cancel();
}

bool MdnsListeners::ipv4Open() const
{
    return state_->v4.is_open();
}

bool MdnsListeners::ipv6Open() const
{
    return state_->v6.is_open();
}

std::size_t MdnsListeners::dropped() const
{
    return state_->dropped;
}

std::size_t MdnsListeners::queued() const
{
    return state_->queue.size();
}

void MdnsListeners::sendToAll(const std::vector<std::uint8_t>& datagram)
{
    State& state = *state_;
    if (state.v4.is_open()) {
        for (const auto& address : state.v4Interfaces) {
            std::error_code error;
            state.v4.set_option(asio::ip::multicast::outbound_interface(address), error);
            if (!error)
                state.v4.send_to(asio::buffer(datagram), udp::endpoint(kGroupV4, state.port), 0, error);
            if (error)
                log::write(log::Level::Debug, "mDNS question not sent on " + address.to_string() + ": " + error.message());
        }
    }
    if (state.v6.is_open()) {
        for (const std::uint32_t index : state.v6Indices) {
            std::error_code error;
            state.v6.set_option(asio::ip::multicast::outbound_interface(index), error);
            asio::ip::address_v6 group = kGroupV6;
            group.scope_id(index);
            if (!error)
                state.v6.send_to(asio::buffer(datagram), udp::endpoint(group, state.port), 0, error);
            if (error)
                log::write(log::Level::Debug, "mDNS question not sent on interface " + std::to_string(index) + ": "
                                                  + error.message());
        }
    }
}

asio::awaitable<std::optional<ReceivedDatagram>> MdnsListeners::next(std::chrono::steady_clock::time_point until)
{
    auto state = state_;
    if (state->queue.empty() && std::chrono::steady_clock::now() < until) {
        state->wake.expires_at(until);
        std::error_code ignored;
        co_await state->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    if (state->queue.empty())
        co_return std::nullopt;
    ReceivedDatagram datagram = std::move(state->queue.front());
    state->queue.pop_front();
    co_return datagram;
}

} // namespace bridge::mdns
