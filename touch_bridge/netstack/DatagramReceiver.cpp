#include "netstack/DatagramReceiver.h"

#include "BridgeErrors.h"
#include "async/AsyncEvent.h"
#include "netstack/LwipStack.h"

#include <asio/post.hpp>

#include <lwip/ip6_addr.h>
#include <lwip/pbuf.h>
#include <lwip/udp.h>

#include <deque>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::netstack {

// Datagrams the loop has not read yet beyond this are dropped, as a socket's full buffer drops
// them: a reader that stalls must not grow the queue without bound.
constexpr std::size_t kQueuedDatagrams = 1024;

struct DatagramReceiver::State : std::enable_shared_from_this<DatagramReceiver::State> {
    explicit State(const asio::any_io_executor& executor) : loop(executor), arrived(executor) {}
    ~State() { release(); }

    void release()
    {
        CoreLock lock;
        if (pcb == nullptr)
            return;
        udp_recv(pcb, nullptr, nullptr);
        udp_remove(pcb);
        pcb = nullptr;
    }

    asio::any_io_executor loop;
    // Under the core lock.
    struct udp_pcb* pcb = nullptr;
    std::uint16_t port = 0;
    // Loop thread only.
    AsyncEvent arrived;
    std::deque<std::vector<std::uint8_t>> queued;
    bool closed = false;
};

namespace {

using State = DatagramReceiver::State;

// Runs under the core lock on lwIP's thread: copies the datagram out and hands it to the loop.
void onDatagram(void* arg, struct udp_pcb*, struct pbuf* chain, const ip_addr_t*, u16_t)
{
    auto* state = static_cast<State*>(arg);
    if (chain == nullptr)
        return;
    std::vector<std::uint8_t> bytes(chain->tot_len);
    pbuf_copy_partial(chain, bytes.data(), chain->tot_len, 0);
    pbuf_free(chain);
    if (state == nullptr)
        return;
    asio::post(state->loop, [weak = state->weak_from_this(), bytes = std::move(bytes)]() mutable {
        const auto alive = weak.lock();
        if (!alive || alive->closed)
            return;
        if (alive->queued.size() < kQueuedDatagrams)
            alive->queued.push_back(std::move(bytes));
        alive->arrived.set();
    });
}

} // namespace

std::shared_ptr<DatagramReceiver> DatagramReceiver::open(const asio::any_io_executor& loop, netif* interface,
                                                         const std::string& local)
{
    ip6_addr_t localAddress{};
    if (ip6addr_aton(local.c_str(), &localAddress) == 0)
        throw DeviceFailure(DeviceFailureKind::ConnectionFailed, "the receiver address is no IPv6 address: " + local);
    ip6_addr_clear_zone(&localAddress);
    LwipStack::ensureStarted();
    auto state = std::make_shared<State>(loop);
    CoreLock lock;
    state->pcb = udp_new_ip_type(IPADDR_TYPE_V6);
    if (state->pcb == nullptr)
        throw DeviceFailure(DeviceFailureKind::ConnectionFailed, "the userspace stack has no room for a receiver");
    udp_bind_netif(state->pcb, interface);
    ip_addr_t bindAddress = IPADDR6_INIT(0, 0, 0, 0);
    ip_addr_copy_from_ip6(bindAddress, localAddress);
    if (udp_bind(state->pcb, &bindAddress, 0) != ERR_OK) {
        udp_remove(state->pcb);
        state->pcb = nullptr;
        throw DeviceFailure(DeviceFailureKind::ConnectionFailed, "binding the media receiver at " + local + " failed");
    }
    state->port = state->pcb->local_port;
    udp_recv(state->pcb, onDatagram, state.get());
    return std::shared_ptr<DatagramReceiver>(new DatagramReceiver(std::move(state)));
}

DatagramReceiver::~DatagramReceiver() { close(); }

std::uint16_t DatagramReceiver::port() const { return state_->port; }

asio::awaitable<std::vector<std::uint8_t>> DatagramReceiver::read()
{
    const std::shared_ptr<State> state = state_;
    while (state->queued.empty() && !state->closed) {
        state->arrived.clear();
        co_await state->arrived.wait();
    }
    if (state->queued.empty())
        co_return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> next = std::move(state->queued.front());
    state->queued.pop_front();
    co_return next;
}

void DatagramReceiver::close()
{
    if (state_->closed)
        return;
    state_->closed = true;
    state_->release();
    state_->queued.clear();
    state_->arrived.set();
}

} // namespace bridge::netstack
