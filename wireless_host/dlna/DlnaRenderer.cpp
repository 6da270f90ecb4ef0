/*
 * Brings the renderer up and takes it down again. A start first stops an earlier run, then resets
 * the per-run state, opens the HTTP and discovery sockets, and launches the accept, discovery and
 * stop-event threads last, so they find ports and interfaces already settled. A failure after
 * network startup goes through one path that logs the reason and runs the normal stop, which
 * therefore has to cope with a half-built renderer. Stopping raises a shared flag, wakes or
 * unblocks each thread, joins it, and only then releases what that thread used.
 */
#include "DlnaRenderer.h"

#include "platform/network_interfaces.h"

#include <fmt/format.h>
#include <system_error>

namespace wireless_host::dlna {
namespace sock = platform::socket;

namespace {

constexpr int kListenBacklog = 16;
constexpr const char* kSsdpGroup = "239.255.255.250";

} // namespace

std::unique_ptr<DlnaRenderer> DlnaRenderer::create(RendererOptions options)
{
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<DlnaRenderer>(new DlnaRenderer(options));
}

void DlnaRenderer::destroy(std::unique_ptr<DlnaRenderer> renderer)
{
    if (renderer)
        renderer->stop();
}

DlnaRenderer::DlnaRenderer(RendererOptions options) : options_(options) {}

DlnaRenderer::~DlnaRenderer()
{
    // Destroying a std::thread that is still joinable ends the process, so the threads must be
    // joined before the members go.
    stop();
}

void DlnaRenderer::log(std::string_view text) const
{
    if (!callbacks_.log)
        return;
    try {
        callbacks_.log(text);
    } catch (...) {
        // A failing log sink must never disturb the request or the shutdown that logs.
    }
}

bool DlnaRenderer::failStart(std::string_view line)
{
    // Logged before the stop, so the reason stands ahead of the summary line that stop() writes.
    log(line);
    stop();
    return false;
}

bool DlnaRenderer::start(std::string friendlyName, std::string udn, std::uint16_t httpPort, std::uint16_t ssdpPort,
                         RendererControllerCallbacks callbacks)
{
    // Joins the threads of an earlier run before the fields they read are overwritten. It also
    // comes before the callbacks are replaced, so the old run's summary goes to the old log sink.
    stop();
    callbacks_ = std::move(callbacks);
    if (const int error = sock::startup(); error != 0) {
        log(fmt::format("dlna startup failed stage=winsock_startup winsock={}", error));
        return false;
    }
    // From here on a stop writes the summary, even if a later startup step fails.
    networkStarted_ = true;
    friendlyName_ = std::move(friendlyName);
    udn_ = std::move(udn);
    httpPort_ = httpPort;
    ssdpPort_ = ssdpPort;
    {
        std::lock_guard lock(stateLock_);
        state_ = MediaState{};
    }
    // The stop() above left this flag set; it must be cleared before any thread starts, or the
    // loops would end at once.
    stopping_.store(false);
    {
        std::lock_guard lock(stopEventLock_);
        stopEventPending_ = false;
    }
    for (auto* counter : {&counters_.httpRequests, &counters_.parseFailures, &counters_.responses,
                          &counters_.sendFailures, &counters_.soapRequests, &counters_.ssdpSearches})
        counter->store(0);

    // Each opener has already logged its failure and stopped the renderer, so there is nothing
    // left to undo here.
    if (!openHttpSocket() || !openSsdpSocket())
        return false;
    // If the second or third thread cannot be created, failStart() joins those already running;
    // the others are not joinable and are skipped.
    try {
        acceptThread_ = std::thread([this] { acceptLoop(); });
        ssdpThread_ = std::thread([this] { ssdpLoop(); });
        stopEventThread_ = std::thread([this] { stopEventLoop(); });
    } catch (const std::system_error& failure) {
        return failStart(fmt::format("dlna worker startup failed error={}", failure.what()));
    }
    log(fmt::format("dlna renderer ready name_bytes={} uuid_bytes={} http_port={} ssdp_port={}", friendlyName_.size(),
                    udn_.size(), httpPort_, ssdpPort_));
    return true;
}

bool DlnaRenderer::openHttpSocket()
{
    sock::Handle handle = sock::InvalidHandle;
    const auto endpoint = sock::Endpoint::anyIpv4(httpPort_);
    if (const int error = sock::open(endpoint, handle); error != 0)
        return failStart(fmt::format("dlna startup failed stage=http_socket winsock={}", error));
    {
        // Stored before bind and listen, so that a failure in either lets stop() find the socket
        // and close it.
        std::lock_guard lock(listenLock_);
        listener_ = handle;
    }
    if (const int error = sock::bindAndListen(handle, endpoint, kListenBacklog); error != 0)
        return failStart(fmt::format("dlna startup failed stage=http_bind_or_listen port={} winsock={}", httpPort_, error));
    if (const int error = sock::setBlocking(handle, false); error != 0)
        return failStart(fmt::format("dlna startup failed stage=http_nonblocking winsock={}", error));
    // Port 0 asks the system for one; the renderer then reports the port it got.
    if (httpPort_ == 0)
        sock::localPort(handle, httpPort_);
    return true;
}

bool DlnaRenderer::openSsdpSocket()
{
    if (const int error = sock::openDatagram(ssdpSocket_); error != 0)
        return failStart(fmt::format("dlna startup failed stage=ssdp_socket winsock={}", error));
    if (const int error = sock::bindDatagram(ssdpSocket_, sock::Endpoint::anyIpv4(ssdpPort_)); error != 0)
        return failStart(fmt::format("dlna ssdp bind failed winsock={}", error));
    std::uint32_t group = 0;
    if (!sock::parseIpv4(kSsdpGroup, group))
        return failStart("dlna startup failed stage=multicast_address");

    interfaces_ = platform::net::listLocalIpv4Addresses();
    // Loopback is added to the listed addresses, so controllers on this same machine can discover
    // the renderer too.
    interfaces_.emplace_back("127.0.0.1");
    std::size_t joined = 0;
    for (std::size_t index = 0; index < interfaces_.size(); ++index) {
        std::uint32_t address = 0;
        // An address that does not parse counts as a failed join, not as a failed start.
        const int error = sock::parseIpv4(interfaces_[index], address)
                              ? sock::joinMulticastGroup(ssdpSocket_, group, address)
                              : sock::InvalidArgument;
        if (error == 0) {
            ++joined;
            log(fmt::format("dlna multicast joined interface_index={}", index + 1));
        } else {
            log(fmt::format("dlna multicast join failed interface_index={} winsock={}", index + 1, error));
        }
    }
    // One joined interface is enough. With two addresses plus loopback, two failed joins still
    // leave a working renderer; three end the start.
    if (joined == 0)
        return failStart(fmt::format("dlna startup failed stage=multicast_join interfaces={}", interfaces_.size()));
    if (const int error = sock::setBlocking(ssdpSocket_, false); error != 0)
        return failStart(fmt::format("dlna startup failed stage=ssdp_nonblocking winsock={}", error));
    // Port 0 asks the system for one (tests); announcements then go to the group on that port.
    if (ssdpPort_ == 0)
        sock::localPort(ssdpSocket_, ssdpPort_);
    return true;
}

// Must not be called from a thread it joins, which includes a callback running on one, because a
// thread cannot join itself. A second call finds nothing to join and logs no summary.
void DlnaRenderer::stop()
{
    const bool wasStarted = networkStarted_;
    stopping_.store(true, std::memory_order_release);
    {
        // Closing the listener under its lock and resetting the handle keeps a repeated stop from
        // closing it twice.
        std::lock_guard lock(listenLock_);
        if (listener_ != sock::InvalidHandle) {
            sock::shutdownBoth(listener_);
            sock::close(listener_);
            listener_ = sock::InvalidHandle;
        }
    }
    if (acceptThread_.joinable())
        acceptThread_.join();
    {
        // The accept thread has ended by now, so it can start no more workers during this walk.
        // Each listed worker must hold a joinable thread, since join() throws otherwise.
        std::lock_guard lock(workersLock_);
        for (auto& worker : workers_)
            worker->thread.join();
        workers_.clear();
    }
    {
        // Taken so a search delay that has just checked the flag still sees the wake-up.
        std::lock_guard lock(ssdpWakeLock_);
    }
    ssdpWake_.notify_all();
    {
        // The same empty lock as above, for the stop-event thread: without it the notification
        // could fall between its check of the flag and its wait.
        std::lock_guard lock(stopEventLock_);
    }
    stopEventWake_.notify_all();
    if (stopEventThread_.joinable())
        stopEventThread_.join();
    // The discovery thread sends its byebye round before it ends, on a socket still open.
    if (ssdpThread_.joinable())
        ssdpThread_.join();
    sock::close(ssdpSocket_);
    ssdpSocket_ = sock::InvalidHandle;
    // The threads are joined, so these totals are final for the run.
    if (wasStarted) {
        try {
            log(fmt::format("dlna summary http_requests={} responses={} parse_failures={} send_failures={} "
                            "soap_requests={} ssdp_searches={}",
                            counters_.httpRequests.load(), counters_.responses.load(), counters_.parseFailures.load(),
                            counters_.sendFailures.load(), counters_.soapRequests.load(),
                            counters_.ssdpSearches.load()));
        } catch (...) {
            // The summary is a courtesy; a stop goes on without it.
        }
        networkStarted_ = false;
    }
    {
        std::lock_guard lock(subscriptionsLock_);
        subscriptions_.clear();
    }
}

} // namespace wireless_host::dlna
