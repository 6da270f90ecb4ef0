// The renderer's HTTP side: the accept loop, one worker per connection, and the route table.
#include "DeviceDescriptions.h"
#include "DlnaRenderer.h"
#include "HttpRequestReader.h"
#include "XmlText.h"

#include <fmt/format.h>

namespace wireless_host::dlna {
namespace sock = platform::socket;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kXmlContentType = "text/xml; charset=\"utf-8\"";

struct Route {
    int status = 404;
    std::string_view reason = "Not Found";
    std::string_view contentType = "text/plain";
    std::string body = "Not Found";
    std::string_view word = "not_found";
};

Route xmlRoute(std::string body, std::string_view word)
{
    return Route{200, "OK", kXmlContentType, std::move(body), word};
}

long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

} // namespace

std::pair<std::size_t, std::size_t> DlnaRenderer::reapWorkers(std::uint32_t peer)
{
    std::size_t all = 0;
    std::size_t fromPeer = 0;
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->done.load(std::memory_order_acquire)) {
            (*it)->thread.join();
            it = workers_.erase(it);
            continue;
        }
        ++all;
        if ((*it)->peer == peer)
            ++fromPeer;
        ++it;
    }
    return {all, fromPeer};
}

void DlnaRenderer::acceptLoop()
{
    const int waitMs = static_cast<int>(options_.idleSleep.count());
    while (!stopping_.load(std::memory_order_acquire)) {
        // A full house leaves further connections in the listen backlog until a worker ends.
        std::size_t running = 0;
        {
            std::lock_guard lock(workersLock_);
            running = reapWorkers(0).first;
        }
        if (running >= options_.maxConnections) {
            std::this_thread::sleep_for(options_.idleSleep);
            continue;
        }
        sock::Handle connection = sock::InvalidHandle;
        std::uint32_t peer = 0;
        {
            std::lock_guard lock(listenLock_);
            if (stopping_.load(std::memory_order_acquire) || listener_ == sock::InvalidHandle)
                break;
            // Waiting on the listener (instead of sleeping the same time) takes a connection the
            // moment it arrives; stop waits for this lock at most that long.
            bool ready = false;
            if (sock::waitReadable(listener_, waitMs, ready) != 0 || !ready)
                continue;
            if (sock::accept(listener_, connection, peer) != 0)
                continue;
        }
        if (sock::setBlocking(connection, false) != 0) {
            sock::close(connection);
            continue;
        }
        if (stopping_.load(std::memory_order_acquire)) {
            sock::close(connection);
            break;
        }
        if (!serveConnection(connection, peer))
            sock::close(connection);
    }
}

bool DlnaRenderer::serveConnection(sock::Handle socket, std::uint32_t peer)
{
    std::lock_guard lock(workersLock_);
    if (reapWorkers(peer).second >= options_.maxConnectionsPerAddress) {
        // One peer cannot take every worker: its surplus connections are turned away unanswered.
        counters_.parseFailures.fetch_add(1);
        return false;
    }
    auto worker = std::make_unique<ClientWorker>();
    worker->peer = peer;
    try {
        worker->thread = std::thread([this, socket, peer, done = &worker->done] { clientWorker(socket, peer, *done); });
    } catch (const std::system_error&) {
        log("dlna http client worker creation failed");
        return false;
    }
    workers_.push_back(std::move(worker));
    return true;
}

void DlnaRenderer::clientWorker(sock::Handle socket, std::uint32_t peer, std::atomic<bool>& done)
{
    try {
        handleHttpRequest(socket, peer);
    } catch (...) {
        counters_.parseFailures.fetch_add(1);
        log("dlna http handler failed with an exception");
    }
    sock::close(socket);
    done.store(true, std::memory_order_release);
}

void DlnaRenderer::handleHttpRequest(sock::Handle socket, std::uint32_t peer)
{
    const std::uint64_t number = counters_.httpRequests.fetch_add(1) + 1;
    const auto started = Clock::now();
    const auto request = readHttpRequest(socket, stopping_, options_);
    if (!request) {
        counters_.parseFailures.fetch_add(1);
        log(fmt::format("dlna http request={} rejected stopping={} duration_ms={}", number, stopping_.load(),
                        millisecondsSince(started)));
        return;
    }
    Route route;
    std::string extraHeaders;
    FirstEvent first;
    const std::string& target = request->target;
    if (request->method == "GET") {
        if (target == "/dlna/device.xml" || target == "/device.xml")
            route = xmlRoute(deviceDescription(friendlyName_, udn_), "device_description");
        else if (target == "/dlna/avtransport.xml")
            route = xmlRoute(avTransportScpd(), "avtransport_scpd");
        else if (target == "/dlna/connectionmanager.xml")
            route = xmlRoute(connectionManagerScpd(), "connectionmanager_scpd");
        else if (target == "/dlna/renderingcontrol.xml")
            route = xmlRoute(renderingControlScpd(), "renderingcontrol_scpd");
    } else if (request->method == "POST" && target.starts_with("/dlna/control/")) {
        SoapResult result = handleSoapAction(*request);
        const bool isFault = result.body.find("<s:Fault>") != std::string::npos;
        route = isFault ? Route{500, "Internal Server Error", kXmlContentType, std::move(result.body), "soap_fault"}
                        : xmlRoute(std::move(result.body), "soap");
        extraHeaders = "EXT:\r\n";
    } else if ((request->method == "SUBSCRIBE" || request->method == "UNSUBSCRIBE") &&
               target.starts_with("/dlna/event/")) {
        EventAnswer answer = request->method == "SUBSCRIBE" ? handleSubscribe(*request, peer) : handleUnsubscribe(*request);
        route = Route{answer.status, answer.reason, "text/plain", std::move(answer.body), answer.word};
        extraHeaders = std::move(answer.extraHeaders);
        first = std::move(answer.first);
    }
    const std::string response = formatHttpResponse(route.status, route.reason, route.contentType, route.body, extraHeaders);
    const bool sent = sendAll(socket, response, stopping_, options_);
    counters_.responses.fetch_add(1);
    if (!sent)
        counters_.sendFailures.fetch_add(1);
    else
        sock::shutdownSend(socket);
    // The initial event follows the answer once the subscriber has read it.
    if (sent && first.hold.owns_lock())
        awaitPeerClose(socket, stopping_, options_.subscriberReadGrace, options_);
    deliverFirstEvent(first, sent);
    const std::size_t question = target.find('?');
    const std::size_t queryBytes = question == std::string::npos ? 0 : target.size() - question - 1;
    log(fmt::format("dlna http request={} method={} path={} route={} status={} query_bytes={} body_bytes={} "
                    "response_bytes={} sent={} duration_ms={}",
                    number, escapeForLog(request->method), escapeForLog(std::string_view(target).substr(0, question)), route.word, route.status,
                    queryBytes, request->body.size(), response.size(), sent, millisecondsSince(started)));
}

} // namespace wireless_host::dlna
