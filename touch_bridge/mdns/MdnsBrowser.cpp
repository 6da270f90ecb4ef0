#include "mdns/MdnsBrowser.h"

#include "BridgeLog.h"

#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <set>

namespace bridge::mdns {
namespace {

using Clock = std::chrono::steady_clock;

// Shared by the timer of a direct query and its receive: whichever ends first ends the other.
asio::awaitable<std::optional<std::size_t>> receiveWithin(asio::ip::udp::socket& socket, std::vector<std::uint8_t>& buffer,
                                                          Clock::time_point until)
{
    asio::steady_timer timer(socket.get_executor(), until);
    timer.async_wait([&socket](const std::error_code& error) {
        if (!error) {
            std::error_code ignored;
            socket.cancel(ignored);
        }
    });
    std::error_code error;
    const std::size_t size = co_await socket.async_receive(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
    timer.cancel();
    if (error)
        co_return std::nullopt;
    co_return size;
}

std::vector<std::uint16_t> portsOf(const DnsMessage& message, const std::string& serviceType)
{
    std::set<std::string> instances;
    for (const auto& record : message.records)
        if (record.type == kTypePtr && record.ttl > 0 && lowerAscii(record.name) == serviceType)
            instances.insert(lowerAscii(record.target));
    std::set<std::uint16_t> ports;
    for (const auto& record : message.records)
        if (record.type == kTypeSrv && record.ttl > 0 && record.port != 0 && instances.count(lowerAscii(record.name)) != 0)
            ports.insert(record.port);
    return {ports.begin(), ports.end()};
}

} // namespace

asio::awaitable<std::vector<ServiceAnswer>> browse_service(const std::string& serviceType, Clock::duration timeout,
                                                           const BrowseOptions& options)
{
    const auto deadline = Clock::now() + std::max(timeout, Clock::duration::zero());
    auto executor = co_await asio::this_coro::executor;
    auto listeners = MdnsListeners::open(executor, options.listenerSetup(options.maxQueuedDatagrams));
    std::optional<AddressInterfaceLookup> lookup = options.addressLookup ? options.addressLookup() : std::nullopt;
    if (options.addressLookup && !lookup)
        log::info("mDNS adapter descriptions unavailable; keeping packet routes.");
    DiscoveryRecords records(serviceType, options.caps, lookup ? *lookup : AddressInterfaceLookup{});

    Clock::time_point nextRound = Clock::now();
    try {
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline)
                break;
            if (now >= nextRound) {
                nextRound = now + options.queryRetry;
                listeners->sendToAll(buildDnsQuery(records.pendingQuestions()));
            }
            auto datagram = co_await listeners->next(std::min(deadline, nextRound));
            if (!datagram)
                continue;
            if (const auto message = parseDnsMessage(datagram->bytes))
                records.apply(*message, datagram->source);
        }
    } catch (...) {
        listeners->close();
        throw;
    }
    listeners->close();
    co_return records.answers();
}

asio::awaitable<std::vector<ServiceAnswer>> browse_remotepairing(Clock::duration timeout, const BrowseOptions& options)
{
    co_return co_await browse_service(kRemotePairingServiceType, timeout, options);
}

asio::awaitable<std::vector<std::uint16_t>> query_remotepairing_peer(const std::string& peer, Clock::duration timeout,
                                                                     std::uint16_t peerPort)
{
    const auto until = Clock::now() + std::max(timeout, Clock::duration::zero());
    const std::string serviceType = normaliseServiceType(kRemotePairingServiceType);
    const auto percent = peer.find('%');
    const std::string address = peer.substr(0, percent);
    std::uint32_t scope = 0;
    if (percent != std::string::npos) {
        const std::string digits = peer.substr(percent + 1);
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            scope = static_cast<std::uint32_t>(std::stoul(digits.substr(0, 9)));
    }
    try {
        std::error_code error;
        auto ip = asio::ip::make_address(address, error);
        if (error)
            co_return std::vector<std::uint16_t>{};
        if (ip.is_v6()) {
            auto v6 = ip.to_v6();
            v6.scope_id(scope);
            ip = v6;
        }
        asio::ip::udp::socket socket(co_await asio::this_coro::executor, ip.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4());
        socket.connect(asio::ip::udp::endpoint(ip, peerPort));
        socket.send(asio::buffer(buildDnsQuery({{serviceType, kTypePtr, true}})));
        std::vector<std::uint8_t> buffer(65535);
        while (Clock::now() < until) {
            const auto size = co_await receiveWithin(socket, buffer, until);
            if (!size)
                break;
            if (*size < 12 || (buffer[2] & 0x80) == 0 || (buffer[3] & 0x0F) != 0)
                continue;
            const auto message = parseDnsMessage(std::span<const std::uint8_t>(buffer.data(), *size));
            if (!message)
                continue;
            if (auto ports = portsOf(*message, serviceType); !ports.empty())
                co_return ports;
        }
    } catch (const std::system_error&) {
    }
    co_return std::vector<std::uint16_t>{};
}

} // namespace bridge::mdns
