#pragma once
// The renderer's time and connection limits. The defaults are what runs on the network; tests
// shorten the waits.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace wireless_host::dlna {

struct RendererOptions {
    // The whole request, headers and body, from the first read.
    std::chrono::milliseconds requestTimeout{5000};
    // Sending one response.
    std::chrono::milliseconds sendTimeout{5000};
    // The accept loop's sleep when no connection is waiting.
    std::chrono::milliseconds idleSleep{20};
    // The longest single wait for a socket, after which the deadline and the stop are looked at.
    std::chrono::milliseconds longestWait{100};
    // Connections served at once; more wait in the listen backlog.
    std::size_t maxConnections = 32;
    // Connections served at once for one peer address; more are closed unanswered.
    std::size_t maxConnectionsPerAddress = 8;
    // Discovery: the alive round's period, the longest search delay whatever MX asks, the searches
    // answered a second for one sender address and for all, and how often drops are reported.
    std::chrono::seconds announceInterval{300};
    std::uint32_t searchDelayCapSeconds = 5;
    double searchesPerAddressPerSecond = 10;
    double searchesPerSecond = 50;
    std::chrono::milliseconds rateLogWindow{10000};
    // Events: the connect to a subscriber's callback, the subscriptions kept for one address and
    // in all, and the clock subscriptions expire by.
    std::chrono::milliseconds eventConnectTimeout{2000};
    // How long a new subscription's initial event waits for the subscriber to close the SUBSCRIBE
    // connection, the sign that it has read its SID (controllers drop a NOTIFY whose SID they do
    // not know yet). One that keeps the connection open gets the event when this is over.
    std::chrono::milliseconds subscriberReadGrace{1000};
    std::size_t maxSubscriptionsPerAddress = 16;
    std::size_t maxSubscriptions = 128;
    std::function<std::chrono::steady_clock::time_point()> monotonicClock = [] { return std::chrono::steady_clock::now(); };
    // The time in search replies' DATE lines.
    std::function<std::chrono::system_clock::time_point()> wallClock = [] { return std::chrono::system_clock::now(); };
};

} // namespace wireless_host::dlna
