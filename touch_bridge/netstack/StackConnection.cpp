#include "netstack/StackConnection.h"

#include "BridgeErrors.h"
#include "async/AsyncEvent.h"
#include "netstack/LwipStack.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <lwip/ip6_addr.h>
#include <lwip/tcp.h>

#include <array>
#include <deque>

// GCC 12 takes the frames of coroutines for a mismatched new and delete, though asio allocates
// and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::netstack {

struct StackConnection::State : std::enable_shared_from_this<StackConnection::State> {
    explicit State(const asio::any_io_executor& executor)
        : loop(executor), pump(executor), bridgeEnd(executor), connected(executor), received(executor),
          sendSpace(executor)
    {
    }

    asio::any_io_executor loop;
    // Under the core lock; null once lwIP freed it (error) or we let it go.
    struct tcp_pcb* pcb = nullptr;
    // Loop thread only.
    asio::local::stream_protocol::socket pump;
    asio::local::stream_protocol::socket bridgeEnd;
    AsyncEvent connected;
    AsyncEvent received;
    AsyncEvent sendSpace;
    std::deque<std::vector<std::uint8_t>> incoming;
    bool connectDone = false;
    bool peerFinished = false;
    // The bridge ended its direction: what it wrote is the stack's to deliver, then FIN.
    bool bridgeFinished = false;
    std::optional<err_t> failure;
    int runningTasks = 0;

    ~State() { release(false); }

    // Called on the loop thread. Lets the pcb go: closed gracefully when `graceful`, reset otherwise.
    void release(bool graceful)
    {
        CoreLock lock;
        if (pcb == nullptr)
            return;
        tcp_arg(pcb, nullptr);
        tcp_recv(pcb, nullptr);
        tcp_sent(pcb, nullptr);
        tcp_err(pcb, nullptr);
        if (!graceful || tcp_close(pcb) != ERR_OK)
            tcp_abort(pcb);
        pcb = nullptr;
    }

    void wakeAll()
    {
        connected.set();
        received.set();
        sendSpace.set();
    }
};

namespace {

using State = StackConnection::State;
constexpr std::size_t kPumpChunk = 16384;
constexpr std::size_t kPumpBatch = 262144;

// lwIP's callbacks run under the core lock on whichever thread holds it: they touch the pcb
// field only, and hand everything else to the event loop.
template <typename Work>
void toLoop(void* arg, Work work)
{
    auto* state = static_cast<State*>(arg);
    if (state == nullptr)
        return;
    asio::post(state->loop, [weak = state->weak_from_this(), work = std::move(work)]() mutable {
        if (const auto alive = weak.lock())
            work(*alive);
    });
}

err_t onConnected(void* arg, struct tcp_pcb*, err_t)
{
    toLoop(arg, [](State& state) {
        state.connectDone = true;
        state.connected.set();
    });
    return ERR_OK;
}

err_t onReceived(void* arg, struct tcp_pcb*, struct pbuf* chain, err_t)
{
    if (chain == nullptr) {
        toLoop(arg, [](State& state) {
            state.peerFinished = true;
            state.received.set();
        });
        return ERR_OK;
    }
    std::vector<std::uint8_t> bytes(chain->tot_len);
    pbuf_copy_partial(chain, bytes.data(), chain->tot_len, 0);
    pbuf_free(chain);
    toLoop(arg, [bytes = std::move(bytes)](State& state) mutable {
        state.incoming.push_back(std::move(bytes));
        state.received.set();
    });
    return ERR_OK;
}

err_t onSent(void* arg, struct tcp_pcb*, u16_t)
{
    toLoop(arg, [](State& state) { state.sendSpace.set(); });
    return ERR_OK;
}

// lwIP has freed the pcb already.
void onError(void* arg, err_t error)
{
    auto* state = static_cast<State*>(arg);
    if (state == nullptr)
        return;
    state->pcb = nullptr;
    toLoop(arg, [error](State& alive) {
        alive.failure = error;
        alive.wakeAll();
    });
}

// lwIP leaves its own error texts out of builds without debugging.
const char* errorText(err_t error)
{
    switch (error) {
    case ERR_RST: return "reset by the phone";
    case ERR_ABRT: return "aborted";
    case ERR_CLSD: return "closed";
    case ERR_MEM: return "out of memory";
    case ERR_RTE: return "no route to the phone";
    case ERR_USE: return "address in use";
    case ERR_TIMEOUT: return "timed out";
    default: return "failed";
    }
}

DeviceFailure connectionFailure(err_t error, const std::string& what)
{
    return DeviceFailure(DeviceFailureKind::ConnectionFailed, what + ": " + errorText(error));
}

void finishTask(const std::shared_ptr<State>& state, bool graceful)
{
    if (--state->runningTasks > 0) {
        if (!graceful) {
            // The other direction cannot go on either.
            state->release(false);
            asio::error_code ignored;
            state->pump.close(ignored);
            state->wakeAll();
        }
        return;
    }
    state->release(graceful && !state->failure);
    asio::error_code ignored;
    state->pump.close(ignored);
}

// Stack to bridge: writes what arrived into the pair, then opens the receive window by as much.
asio::awaitable<void> pumpDown(std::shared_ptr<State> state)
{
    bool graceful = true;
    try {
        for (;;) {
            if (!state->incoming.empty()) {
                // What arrived meanwhile goes into the pair in one write.
                std::vector<std::uint8_t> bytes = std::move(state->incoming.front());
                state->incoming.pop_front();
                while (!state->incoming.empty() && bytes.size() + state->incoming.front().size() <= kPumpBatch) {
                    const std::vector<std::uint8_t>& next = state->incoming.front();
                    bytes.insert(bytes.end(), next.begin(), next.end());
                    state->incoming.pop_front();
                }
                co_await asio::async_write(state->pump, asio::buffer(bytes), asio::use_awaitable);
                CoreLock lock;
                if (state->pcb != nullptr)
                    for (std::size_t opened = 0; opened < bytes.size(); opened += 0xFFFF)
                        tcp_recved(state->pcb, static_cast<u16_t>(std::min<std::size_t>(0xFFFF, bytes.size() - opened)));
                continue;
            }
            if (state->failure) {
                graceful = false;
                break;
            }
            if (state->peerFinished) {
                state->pump.shutdown(asio::socket_base::shutdown_send);
                break;
            }
            state->received.clear();
            co_await state->received.wait();
        }
    } catch (...) {
        graceful = false;
    }
    finishTask(state, graceful);
}

// Bridge to stack: reads the pair only while the stack's send buffer has room.
asio::awaitable<void> pumpUp(std::shared_ptr<State> state)
{
    bool graceful = true;
    std::array<std::uint8_t, kPumpChunk> buffer{};
    try {
        for (;;) {
            asio::error_code readError;
            const std::size_t count =
                co_await state->pump.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, readError));
            if (readError) {
                if (readError != asio::error::eof)
                    graceful = false;
                else {
                    state->bridgeFinished = true;
                    CoreLock lock;
                    if (state->pcb != nullptr)
                        tcp_shutdown(state->pcb, 0, 1);
                }
                break;
            }
            std::size_t sent = 0;
            while (sent < count) {
                if (state->failure)
                    throw connectionFailure(*state->failure, "the tunnel connection failed");
                state->sendSpace.clear();
                bool wrote = false;
                {
                    CoreLock lock;
                    if (state->pcb == nullptr)
                        throw DeviceFailure(DeviceFailureKind::ConnectionFailed, "the tunnel connection is closed");
                    const std::size_t room = std::min<std::size_t>(tcp_sndbuf(state->pcb), count - sent);
                    if (room > 0 && tcp_sndqueuelen(state->pcb) < TCP_SND_QUEUELEN
                        && tcp_write(state->pcb, buffer.data() + sent, static_cast<u16_t>(room), TCP_WRITE_FLAG_COPY) == ERR_OK) {
                        sent += room;
                        wrote = true;
                    }
                    tcp_output(state->pcb);
                }
                if (!wrote)
                    co_await state->sendSpace.wait();
            }
        }
    } catch (...) {
        graceful = false;
    }
    finishTask(state, graceful);
}

} // namespace

asio::awaitable<std::shared_ptr<StackConnection>> StackConnection::connect(netif* interface, const std::string& local,
                                                                          const std::string& peer, std::uint16_t port)
{
    ip6_addr_t localAddress{};
    ip6_addr_t peerAddress{};
    if (ip6addr_aton(local.c_str(), &localAddress) == 0 || ip6addr_aton(peer.c_str(), &peerAddress) == 0)
        throw DeviceFailure(DeviceFailureKind::ConnectionFailed, "the tunnel addresses are not IPv6 addresses");
    ip6_addr_clear_zone(&localAddress);
    ip6_addr_clear_zone(&peerAddress);
    auto state = std::make_shared<State>(co_await asio::this_coro::executor);
    std::shared_ptr<StackConnection> connection(new StackConnection(state));
    {
        CoreLock lock;
        state->pcb = tcp_new_ip_type(IPADDR_TYPE_V6);
        if (state->pcb == nullptr)
            throw DeviceFailure(DeviceFailureKind::ConnectionFailed, "the userspace stack has no room for a connection");
        tcp_arg(state->pcb, state.get());
        tcp_recv(state->pcb, onReceived);
        tcp_sent(state->pcb, onSent);
        tcp_err(state->pcb, onError);
        // Requests and their answers are small: waiting to fill a segment would only add latency.
        tcp_nagle_disable(state->pcb);
        tcp_bind_netif(state->pcb, interface);
        ip_addr_t bindAddress = IPADDR6_INIT(0, 0, 0, 0);
        ip_addr_copy_from_ip6(bindAddress, localAddress);
        ip_addr_t target = IPADDR6_INIT(0, 0, 0, 0);
        ip_addr_copy_from_ip6(target, peerAddress);
        err_t error = tcp_bind(state->pcb, &bindAddress, 0);
        if (error == ERR_OK)
            error = tcp_connect(state->pcb, &target, port, onConnected);
        if (error != ERR_OK) {
            tcp_arg(state->pcb, nullptr);
            tcp_err(state->pcb, nullptr);
            tcp_abort(state->pcb);
            state->pcb = nullptr;
            throw connectionFailure(error, "connecting to port " + std::to_string(port) + " in the tunnel failed");
        }
    }
    try {
        while (!state->connectDone && !state->failure) {
            state->connected.clear();
            co_await state->connected.wait();
        }
        if (state->failure)
            throw connectionFailure(*state->failure, "connecting to port " + std::to_string(port) + " in the tunnel failed");
        asio::local::connect_pair(state->bridgeEnd, state->pump);
    } catch (...) {
        state->release(false);
        throw;
    }
    state->runningTasks = 2;
    asio::co_spawn(state->loop, pumpDown(state), asio::detached);
    asio::co_spawn(state->loop, pumpUp(state), asio::detached);
    co_return connection;
}

StackConnection::~StackConnection() = default;

services::StreamSocket StackConnection::takeSocket()
{
    return services::StreamSocket(std::move(state_->bridgeEnd));
}

void StackConnection::abort()
{
    state_->release(false);
    if (!state_->failure)
        state_->failure = ERR_ABRT;
    asio::error_code ignored;
    state_->pump.close(ignored);
    state_->wakeAll();
}

void StackConnection::abortUnlessClosing()
{
    if (!state_->bridgeFinished)
        abort();
}

bool StackConnection::finished() const
{
    return state_->runningTasks == 0 && !state_->pump.is_open();
}

} // namespace bridge::netstack
