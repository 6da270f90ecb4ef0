// The userspace tunnel's throughput and latency against the kernel's TCP behind the simulated
// phone's TUN device: bulk bytes from lwIP to the kernel and back (goal 40 MB/s each way, beyond
// what USB 2.0 carries), and a 1 KiB request echoed (goal: median round trip under 1 ms). The
// yardstick from the same run: the same transfers and round trips between two kernel sockets
// over loopback in the same namespace (the kernel's TCP on both ends, no tunnel).
#include "netstack/DialPlane.h"
#include "services/ServiceConnection.h"
#include "tunnel/UserspaceTunnel.h"

#include "sim/coredevice/KernelTcpServer.h"
#include "sim/coredevice/TunnelBed.h"
#include "support/PrivateLoopbackNetwork.h"

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>

#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using namespace bridge;
using Clock = std::chrono::steady_clock;
constexpr std::size_t kBulkBytes = 32u << 20;
constexpr std::size_t kRequestBytes = 1024;
constexpr int kRoundTrips = 2000;

// Reads everything until the client ends, then answers with one byte.
void sinkConnection(int connection)
{
    std::vector<char> buffer(1 << 16);
    while (::recv(connection, buffer.data(), buffer.size(), 0) > 0) {
    }
    const char done = 1;
    ::send(connection, &done, 1, MSG_NOSIGNAL);
    ::shutdown(connection, SHUT_WR);
}

// Sends kBulkBytes, then ends.
void sourceConnection(int connection)
{
    std::vector<char> buffer(1 << 16, 'b');
    std::size_t sent = 0;
    while (sent < kBulkBytes) {
        const ssize_t count = ::send(connection, buffer.data(), std::min(buffer.size(), kBulkBytes - sent), MSG_NOSIGNAL);
        if (count <= 0)
            break;
        sent += static_cast<std::size_t>(count);
    }
    ::shutdown(connection, SHUT_WR);
}

// Runs `task` on the loop until it finished (the tunnel's readers keep the loop busy).
void runOn(asio::io_context& loop, asio::awaitable<void> task)
{
    bool done = false;
    std::exception_ptr failure;
    asio::co_spawn(loop, std::move(task), [&](std::exception_ptr error) {
        failure = error;
        done = true;
    });
    while (!done)
        loop.run_one();
    if (failure)
        std::rethrow_exception(failure);
}

struct Bed {
    Bed()
    {
        if (!tavrin::test::enterPrivateLoopbackNetwork())
            return;
        tunnelBed = std::make_unique<tavrin::test::TunnelBed>(loop);
        if (!tunnelBed->ready())
            return;
        for (const char* address : {tavrin::test::kBedTunnel.serverAddress.c_str(), "::1"}) {
            sinks.push_back(std::make_unique<tavrin::sim::KernelTcpServer>(address, 0, sinkConnection));
            sources.push_back(std::make_unique<tavrin::sim::KernelTcpServer>(address, 0, sourceConnection));
            echoes.push_back(std::make_unique<tavrin::sim::KernelTcpServer>(address, 0, tavrin::sim::echoConnection));
        }
        runOn(loop, [this]() -> asio::awaitable<void> {
            tunnel = co_await tunnel::UserspaceTunnel::start(*tunnelBed->service, std::chrono::seconds(5));
            tunnel->interface().setPeer(tunnel->parameters().serverAddress);
            plane = std::make_unique<netstack::DialPlane>(tunnel->interface(), tunnel->parameters().serverAddress);
            plane->open();
        }());
        ready = true;
    }

    // A connection to `server` (0: through the tunnel, 1: kernel loopback).
    asio::awaitable<std::unique_ptr<services::ServiceConnection>> connect(int road, std::uint16_t port)
    {
        if (road == 0)
            co_return std::make_unique<services::ServiceConnection>(co_await plane->dial(port));
        asio::ip::tcp::socket socket(loop);
        co_await socket.async_connect({asio::ip::make_address("::1"), port}, asio::use_awaitable);
        socket.set_option(asio::ip::tcp::no_delay(true));
        co_return std::make_unique<services::ServiceConnection>(services::StreamSocket(std::move(socket)));
    }

    asio::io_context loop;
    std::unique_ptr<tavrin::test::TunnelBed> tunnelBed;
    std::vector<std::unique_ptr<tavrin::sim::KernelTcpServer>> sinks, sources, echoes;
    std::unique_ptr<tunnel::UserspaceTunnel> tunnel;
    std::unique_ptr<netstack::DialPlane> plane;
    bool ready = false;
};

Bed& bed()
{
    static Bed instance;
    return instance;
}

const char* roadName(int road)
{
    return road == 0 ? "lwIP through the tunnel" : "yardstick: kernel loopback";
}

void BM_Upload(benchmark::State& state)
{
    const int road = static_cast<int>(state.range(0));
    Bed& b = bed();
    if (!b.ready) {
        state.SkipWithError("needs root for a private network namespace and a TUN device");
        return;
    }
    const std::string chunk(1 << 16, 'u');
    for (auto _ : state) {
        runOn(b.loop, [&]() -> asio::awaitable<void> {
            auto connection = co_await b.connect(road, b.sinks[static_cast<std::size_t>(road)]->port());
            for (std::size_t sent = 0; sent < kBulkBytes; sent += chunk.size())
                co_await connection->send(chunk);
            co_await connection->close();
        }());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
    state.SetLabel(roadName(road));
}

void BM_Download(benchmark::State& state)
{
    const int road = static_cast<int>(state.range(0));
    Bed& b = bed();
    if (!b.ready) {
        state.SkipWithError("needs root for a private network namespace and a TUN device");
        return;
    }
    for (auto _ : state) {
        runOn(b.loop, [&]() -> asio::awaitable<void> {
            auto connection = co_await b.connect(road, b.sources[static_cast<std::size_t>(road)]->port());
            std::size_t received = 0;
            while (received < kBulkBytes)
                received += (co_await connection->receiveSome(1 << 16)).size();
            co_await connection->close();
        }());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
    state.SetLabel(roadName(road));
}

void BM_RoundTrip1KiB(benchmark::State& state)
{
    const int road = static_cast<int>(state.range(0));
    Bed& b = bed();
    if (!b.ready) {
        state.SkipWithError("needs root for a private network namespace and a TUN device");
        return;
    }
    const std::string request(kRequestBytes, 'r');
    std::vector<double> microseconds;
    for (auto _ : state) {
        runOn(b.loop, [&]() -> asio::awaitable<void> {
            auto connection = co_await b.connect(road, b.echoes[static_cast<std::size_t>(road)]->port());
            for (int i = 0; i < kRoundTrips; ++i) {
                const auto start = Clock::now();
                co_await connection->send(request);
                co_await connection->receive(request.size());
                microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
            co_await connection->close();
        }());
    }
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
    state.SetLabel(roadName(road));
}

BENCHMARK(BM_Upload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RoundTrip1KiB)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
