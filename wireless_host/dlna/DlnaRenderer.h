#pragma once
// The host's UPnP AV media renderer: it keeps the transport state controllers expect and turns
// their requests into calls of the host's media callbacks; it plays nothing itself. One accept
// thread serves HTTP with a short-lived thread per connection; the discovery socket is opened
// and joined here.
#include "GenaText.h"
#include "MediaState.h"
#include "RendererControllerCallbacks.h"
#include "RendererOptions.h"
#include "SoapActions.h"
#include "SsdpMessages.h"

#include "platform/socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace wireless_host::dlna {

struct HttpRequest;

struct RendererCounters {
    std::atomic<std::uint64_t> httpRequests{0};
    std::atomic<std::uint64_t> parseFailures{0};
    std::atomic<std::uint64_t> responses{0};
    std::atomic<std::uint64_t> sendFailures{0};
    std::atomic<std::uint64_t> soapRequests{0};
    std::atomic<std::uint64_t> ssdpSearches{0};
};

// One subscriber's deliveries, one at a time and numbered in sending order.
struct SubscriberDelivery {
    std::mutex lock;
    std::uint32_t nextSeq = 0;
};

struct EventSubscription {
    std::string sid;
    std::string service;
    CallbackUrl callback;
    std::uint32_t peer = 0;
    std::chrono::steady_clock::time_point expiry;
    std::shared_ptr<SubscriberDelivery> delivery;
};

class DlnaRenderer {
public:
    static std::unique_ptr<DlnaRenderer> create(RendererOptions options = {});
    static void destroy(std::unique_ptr<DlnaRenderer> renderer);
    ~DlnaRenderer();
    DlnaRenderer(const DlnaRenderer&) = delete;
    DlnaRenderer& operator=(const DlnaRenderer&) = delete;

    bool start(std::string friendlyName, std::string udn, std::uint16_t httpPort, std::uint16_t ssdpPort,
               RendererControllerCallbacks callbacks);
    // Joins every thread it started; nothing happens on a renderer that is not running.
    void stop();
    // The core stopped the current media.
    void markStopped();
    // Through the log callback; whatever the callback throws is swallowed.
    void log(std::string_view text) const;

    // The controllers' requests (the SOAP actions call these), each calling its callback after
    // the state lock is released.
    enum class PlayResult { Played, Resumed, NoMedia };
    void setAvTransportUri(std::string uri, std::string metadata);
    void setNextAvTransportUri(std::string uri, std::string metadata);
    // `start` receives the position a new play starts from.
    PlayResult play(double* start = nullptr);
    void pause();
    void stopPlayback();
    bool next();
    void seek(double target);
    void setVolume(float volume);
    void setMute(bool muted);
    MediaState mediaState() const;
    // One POST to a control URL: the answer to send, a fault included.
    SoapResult handleSoapAction(const HttpRequest& request);

    const std::string& friendlyName() const { return friendlyName_; }
    const std::string& udn() const { return udn_; }
    std::uint16_t httpPort() const { return httpPort_; }
    std::uint16_t ssdpPort() const { return ssdpPort_; }
    const std::vector<std::string>& interfaces() const { return interfaces_; }
    const RendererCounters& counters() const { return counters_; }
    // The six discovery targets (NT and USN) in announcement order.
    std::vector<SsdpTarget> advertisedTargets() const;
    std::size_t subscriptionCount() const;

private:
    struct ClientWorker {
        std::thread thread;
        std::atomic<bool> done{false};
        std::uint32_t peer = 0;
    };

    explicit DlnaRenderer(RendererOptions options);
    bool failStart(std::string_view line);
    bool openHttpSocket();
    bool openSsdpSocket();
    void acceptLoop();
    bool serveConnection(platform::socket::Handle socket, std::uint32_t peer);
    void clientWorker(platform::socket::Handle socket, std::uint32_t peer, std::atomic<bool>& done);
    void handleHttpRequest(platform::socket::Handle socket, std::uint32_t peer);
    // Joins the finished workers; gives how many run now, in all and for `peer`.
    std::pair<std::size_t, std::size_t> reapWorkers(std::uint32_t peer);
    // The initial event of a new subscription: the open connection and its subscriber's
    // delivery lock, held from before the subscription was listed.
    struct FirstEvent {
        platform::socket::Handle connection = platform::socket::InvalidHandle;
        std::unique_lock<std::mutex> hold;
        EventSubscription subscription;
    };
    struct EventAnswer {
        int status = 412;
        std::string_view reason;
        std::string body;
        std::string extraHeaders;
        std::string_view word;
        FirstEvent first;
    };
    EventAnswer handleSubscribe(const HttpRequest& request, std::uint32_t peer);
    EventAnswer handleUnsubscribe(const HttpRequest& request);
    void deliverFirstEvent(FirstEvent& first, bool answered);
    platform::socket::Handle connectCallback(const CallbackUrl& callback) const;
    bool deliver(platform::socket::Handle connection, const EventSubscription& subscription, std::uint32_t seq,
                 std::string_view body);
    void dropSubscription(const std::string& sid);
    // Whether `peer` may hold one more subscription (the Locked form under subscriptionsLock_).
    bool roomFor(std::uint32_t peer) const;
    bool roomForLocked(std::uint32_t peer) const;
    void notifySubscribers(std::string_view service);
    void stopEventLoop();
    void ssdpLoop();
    void announce(bool alive);
    void answerSearch(std::uint32_t searcher, std::uint16_t searcherPort, const SsdpTarget& target);
    // True when the renderer stops before `delay` is over.
    bool waitForStop(std::chrono::milliseconds delay);

    const RendererOptions options_;
    std::string friendlyName_;
    std::string udn_;
    std::uint16_t httpPort_ = 0;
    std::uint16_t ssdpPort_ = 1900;
    RendererControllerCallbacks callbacks_;
    std::vector<std::string> interfaces_;
    std::atomic<bool> stopping_{false};
    bool networkStarted_ = false;
    RendererCounters counters_;

    mutable std::mutex stateLock_;
    MediaState state_;

    std::mutex listenLock_;
    platform::socket::Handle listener_ = platform::socket::InvalidHandle;
    platform::socket::Handle ssdpSocket_ = platform::socket::InvalidHandle;
    std::thread acceptThread_;
    std::thread ssdpThread_;
    std::thread stopEventThread_;
    std::mutex stopEventLock_;
    std::condition_variable stopEventWake_;
    bool stopEventPending_ = false;
    std::mutex ssdpWakeLock_;
    std::condition_variable ssdpWake_;

    mutable std::mutex subscriptionsLock_;
    std::vector<EventSubscription> subscriptions_;
    std::atomic<std::uint64_t> sidCounter_{0}; // never reset: SIDs stay unique across restarts

    std::mutex workersLock_;
    std::list<std::unique_ptr<ClientWorker>> workers_;
};

} // namespace wireless_host::dlna
