#pragma once
// Wireless discovery's outside world as a test scripts it: the direct query's ports, the
// browse's answers, the adapters, the interface names, the records and a scripted outcome for
// every route service's handshake.
#include "wireless/WirelessDiscoveryServices.h"

#include "BridgeErrors.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <map>

namespace tavrin::test {

struct FakeDiscovery {
    // What one handshake on (host, port) does: nothing (success) or throw, after `delay`.
    struct Handshake {
        std::chrono::milliseconds delay{0};
        std::function<void()> outcome;
    };

    std::vector<std::uint16_t> directPorts;
    std::vector<bridge::mdns::ServiceAnswer> answers;
    bridge::wireless::Adapters adapters;
    std::map<std::string, std::uint32_t> names;
    std::vector<std::string> records;
    // Per "host|port|identifier": the outcomes of successive attempts (the last one repeats).
    std::map<std::string, std::deque<Handshake>> handshakes;
    std::vector<std::string> attempts;
    int browses = 0;
    int closes = 0;

    bridge::wireless::WirelessDiscoveryServices services()
    {
        bridge::wireless::WirelessDiscoveryServices s;
        s.directQuery = [this](const std::string&, bridge::wireless::Duration) -> asio::awaitable<std::vector<std::uint16_t>> {
            co_return directPorts;
        };
        s.browse = [this](bridge::wireless::Duration) -> asio::awaitable<std::vector<bridge::mdns::ServiceAnswer>> {
            ++browses;
            co_return answers;
        };
        s.adapters = [this]() -> std::optional<bridge::wireless::Adapters> { return adapters; };
        s.interfaceIndex = [this](const std::string& name) -> std::uint32_t {
            const auto found = names.find(name);
            return found == names.end() ? 0 : found->second;
        };
        s.recordIdentifiers = [this] { return records; };
        s.makeService = [this](const std::string& identifier, const std::string& host,
                               std::uint16_t port) -> std::unique_ptr<bridge::wireless::RouteService> {
            return std::make_unique<Service>(*this, identifier, host, port);
        };
        return s;
    }

    struct Service final : bridge::wireless::RouteService {
        Service(FakeDiscovery& owner, std::string identifier, std::string host, std::uint16_t port)
            : owner(owner), identifier(std::move(identifier)), host_(std::move(host)), port_(port)
        {
        }
        asio::awaitable<void> connect(bool) override
        {
            const std::string key = host_ + "|" + std::to_string(port_) + "|" + identifier;
            owner.attempts.push_back(key);
            auto& script = owner.handshakes[key];
            Handshake step = script.empty() ? Handshake{} : script.front();
            if (script.size() > 1)
                script.pop_front();
            if (step.delay.count() > 0) {
                asio::steady_timer timer(co_await asio::this_coro::executor, step.delay);
                co_await timer.async_wait(asio::use_awaitable);
            }
            if (step.outcome)
                step.outcome();
        }
        asio::awaitable<void> close() override
        {
            ++owner.closes;
            co_return;
        }
        asio::awaitable<std::unique_ptr<bridge::services::ServiceConnection>> openTunnelStream(
            std::chrono::steady_clock::duration) override
        {
            throw bridge::BridgeFailure("TunnelProtocolError", "the scripted network opens no tunnels");
            co_return nullptr;
        }
        const std::string& host() const override { return host_; }
        std::uint16_t port() const override { return port_; }

        FakeDiscovery& owner;
        std::string identifier;
        std::string host_;
        std::uint16_t port_;
    };
};

inline bridge::mdns::ServiceAnswer answer(std::uint16_t port, std::vector<std::string> fullForms)
{
    bridge::mdns::ServiceAnswer a;
    a.instance = "phone._remotepairing._tcp.local.";
    a.host = "phone.local";
    a.port = port;
    for (const auto& form : fullForms) {
        const auto percent = form.find('%');
        a.addresses.push_back({form.substr(0, percent),
                               percent == std::string::npos ? std::nullopt : std::optional<std::string>(form.substr(percent + 1))});
    }
    return a;
}

inline platform::net::NetworkAdapter adapter(std::string name, std::string friendly, std::uint32_t index,
                                             std::vector<platform::net::AdapterAddress> addresses)
{
    return {std::move(name), std::move(friendly), index, false, std::move(addresses)};
}

} // namespace tavrin::test
