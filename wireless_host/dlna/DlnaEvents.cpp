// Event subscriptions: SUBSCRIBE / UNSUBSCRIBE and the NOTIFY requests that follow the state.
// A subscriber learns its SID only from the SUBSCRIBE answer, so the answer goes first and the
// initial event right after it, over a connection opened before the answer (an unreachable
// callback is still refused). Each subscriber's deliveries run one at a time under its own lock,
// taken for the initial event before the subscription is listed, so it sees SEQ 0, 1, 2, ...
#include "DlnaRenderer.h"
#include "GenaText.h"
#include "HttpRequestReader.h"
#include "XmlText.h"

#include <fmt/format.h>

#include <algorithm>

namespace wireless_host::dlna {
namespace sock = platform::socket;

namespace {

constexpr std::string_view kInvalid = "Invalid event subscription";

} // namespace

sock::Handle DlnaRenderer::connectCallback(const CallbackUrl& callback) const
{
    std::uint32_t address = 0;
    if (!sock::parseIpv4(callback.host, address))
        return sock::InvalidHandle;
    sock::Endpoint endpoint;
    endpoint.kind = sock::Endpoint::Kind::Tcp4;
    endpoint.ipv4Address = address;
    endpoint.port = callback.port;
    sock::Handle handle = sock::InvalidHandle;
    if (sock::open(endpoint, handle) != 0)
        return sock::InvalidHandle;
    if (sock::setBlocking(handle, false) != 0) {
        sock::close(handle);
        return sock::InvalidHandle;
    }
    const int started = sock::connectStart(handle, endpoint);
    bool connected = started == 0;
    if (started == sock::WouldBlock || started == sock::InProgress || started == sock::InvalidArgument) {
        const auto deadline = Deadline::clock::now() + options_.eventConnectTimeout;
        int pending = -1;
        connected = waitSocket(handle, SocketEvent::Writable, stopping_, deadline, options_) &&
                    sock::pendingError(handle, pending) == 0 && pending == 0;
    }
    if (!connected) {
        sock::close(handle);
        return sock::InvalidHandle;
    }
    return handle;
}

bool DlnaRenderer::deliver(sock::Handle connection, const EventSubscription& subscription, std::uint32_t seq,
                           std::string_view body)
{
    if (connection == sock::InvalidHandle)
        return false;
    const bool sent =
        sendAll(connection, formatNotifyRequest(subscription.callback, subscription.sid, seq, body), stopping_, options_);
    // The subscriber's answer says nothing the renderer acts on.
    sock::shutdownBoth(connection);
    sock::close(connection);
    return sent;
}

void DlnaRenderer::dropSubscription(const std::string& sid)
{
    {
        std::lock_guard lock(subscriptionsLock_);
        std::erase_if(subscriptions_, [&](const EventSubscription& s) { return s.sid == sid; });
    }
    log(fmt::format("dlna event delivery failed sid={}", sid));
}

bool DlnaRenderer::roomForLocked(std::uint32_t peer) const
{
    const auto fromPeer = std::count_if(subscriptions_.begin(), subscriptions_.end(),
                                        [&](const EventSubscription& s) { return s.peer == peer; });
    return subscriptions_.size() < options_.maxSubscriptions &&
           static_cast<std::size_t>(fromPeer) < options_.maxSubscriptionsPerAddress;
}

bool DlnaRenderer::roomFor(std::uint32_t peer) const
{
    std::lock_guard lock(subscriptionsLock_);
    return roomForLocked(peer);
}

DlnaRenderer::EventAnswer DlnaRenderer::handleSubscribe(const HttpRequest& request, std::uint32_t peer)
{
    const auto rejected = [] {
        return EventAnswer{412, "Precondition Failed", std::string(kInvalid), {}, "subscribe_rejected", {}};
    };
    const auto service = eventServiceOfPath(request.target);
    if (!service)
        return rejected();
    const std::uint32_t timeout = parseGenaTimeout(request.headers);
    const auto header = [&](const char* name) {
        const auto it = request.headers.find(name);
        return it == request.headers.end() ? nullptr : &it->second;
    };
    const auto now = options_.monotonicClock();
    const auto expiry = now + std::chrono::seconds(timeout);
    if (const std::string* sid = header("sid")) {
        if (header("callback") || header("nt"))
            return rejected();
        std::lock_guard lock(subscriptionsLock_);
        for (auto& subscription : subscriptions_) {
            if (subscription.sid == trimmed(*sid) && subscription.service == *service) {
                subscription.expiry = expiry;
                return {200, "OK", {}, fmt::format("SID: {}\r\nTIMEOUT: Second-{}\r\n", subscription.sid, timeout),
                        "subscribe_renew", {}};
            }
        }
        return rejected();
    }
    const std::string* callbackText = header("callback");
    const std::string* nt = header("nt");
    if (!callbackText || !nt || asciiLowerCased(trimmed(*nt)) != "upnp:event")
        return rejected();
    auto callback = parseCallbackUrl(*callbackText);
    // Events go only to the subscriber's own address: a callback elsewhere would let any peer
    // aim the renderer's requests at any host.
    std::uint32_t callbackAddress = 0;
    if (!callback || !sock::parseIpv4(callback->host, callbackAddress) || callbackAddress != peer)
        return rejected();
    if (!roomFor(peer))
        return rejected();
    const sock::Handle connection = connectCallback(*callback);
    if (connection == sock::InvalidHandle)
        return {412, "Precondition Failed", "Event callback is unreachable", {}, "subscribe_callback_unreachable", {}};

    EventSubscription subscription;
    subscription.sid = fmt::format("{}-event-{}", udn_, sidCounter_.fetch_add(1) + 1);
    subscription.service = *service;
    subscription.callback = std::move(*callback);
    subscription.peer = peer;
    subscription.expiry = expiry;
    subscription.delivery = std::make_shared<SubscriberDelivery>();
    FirstEvent first;
    first.connection = connection;
    first.hold = std::unique_lock(subscription.delivery->lock);
    first.subscription = subscription;
    {
        // Checked again: other subscribers may have filled the list while this one connected.
        std::lock_guard lock(subscriptionsLock_);
        if (!roomForLocked(peer)) {
            sock::close(connection);
            return rejected();
        }
        subscriptions_.push_back(subscription);
    }
    return {200, "OK", {}, fmt::format("SID: {}\r\nTIMEOUT: Second-{}\r\n", subscription.sid, timeout), "subscribe",
            std::move(first)};
}

void DlnaRenderer::deliverFirstEvent(FirstEvent& first, bool answered)
{
    if (!first.hold.owns_lock())
        return;
    if (!answered) {
        // The subscriber never learnt its SID: nothing may be kept for it.
        sock::close(first.connection);
        first.hold.unlock();
        dropSubscription(first.subscription.sid);
        return;
    }
    const std::uint32_t seq = first.subscription.delivery->nextSeq++;
    const bool sent = deliver(first.connection, first.subscription,
                              seq, buildEventBody(first.subscription.service, mediaState()));
    first.connection = sock::InvalidHandle;
    first.hold.unlock();
    if (!sent)
        dropSubscription(first.subscription.sid);
}

DlnaRenderer::EventAnswer DlnaRenderer::handleUnsubscribe(const HttpRequest& request)
{
    const auto unknown = [] {
        return EventAnswer{412, "Precondition Failed", "Unknown event subscription", {}, "unsubscribe_rejected", {}};
    };
    const auto service = eventServiceOfPath(request.target);
    const auto sid = request.headers.find("sid");
    if (!service || sid == request.headers.end() || request.headers.contains("callback") ||
        request.headers.contains("nt"))
        return unknown();
    std::size_t removed = 0;
    {
        std::lock_guard lock(subscriptionsLock_);
        removed = std::erase_if(subscriptions_, [&](const EventSubscription& s) {
            return s.sid == trimmed(sid->second) && s.service == *service;
        });
    }
    if (removed == 0)
        return unknown();
    return {200, "OK", {}, {}, "unsubscribe", {}};
}

void DlnaRenderer::notifySubscribers(std::string_view service)
{
    const std::string body = buildEventBody(service, mediaState());
    const auto now = options_.monotonicClock();
    std::vector<EventSubscription> targets;
    {
        std::lock_guard lock(subscriptionsLock_);
        std::erase_if(subscriptions_, [&](const EventSubscription& s) { return s.expiry <= now; });
        for (const auto& subscription : subscriptions_)
            if (subscription.service == service)
                targets.push_back(subscription);
    }
    for (const auto& subscription : targets) {
        bool sent = false;
        {
            // Waits while the subscriber's initial event (or another event) is on its way.
            std::lock_guard hold(subscription.delivery->lock);
            const std::uint32_t seq = subscription.delivery->nextSeq++;
            sent = deliver(connectCallback(subscription.callback), subscription, seq, body);
        }
        if (!sent)
            dropSubscription(subscription.sid);
    }
}

std::size_t DlnaRenderer::subscriptionCount() const
{
    std::lock_guard lock(subscriptionsLock_);
    return subscriptions_.size();
}

} // namespace wireless_host::dlna
