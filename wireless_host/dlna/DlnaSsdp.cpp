// Discovery: the announcements at start, every few minutes and at stop, and the replies to
// controllers' searches, all on the one discovery thread.
#include "DlnaRenderer.h"
#include "SearchRateLimiter.h"
#include "SsdpMessages.h"
#include "XmlText.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace wireless_host::dlna {
namespace sock = platform::socket;
using Clock = std::chrono::steady_clock;

std::vector<SsdpTarget> DlnaRenderer::advertisedTargets() const
{
    return ssdpTargets(udn_);
}

// Sends every target once per interface: with three usable addresses and six targets, one round is
// 18 datagrams.
void DlnaRenderer::announce(bool alive)
{
    log(fmt::format("dlna ssdp notify state={} interfaces={}", alive ? "alive" : "byebye", interfaces_.size()));
    std::uint32_t group = 0;
    sock::parseIpv4(std::string(kSsdpGroupAddress), group);
    const auto targets = advertisedTargets();
    for (const std::string& address : interfaces_) {
        std::uint32_t interfaceAddress = 0;
        if (!sock::parseIpv4(address, interfaceAddress))
            continue;
        // The choice of outgoing interface stays set on the socket, so it must be renewed before
        // each address's sends. The location built next names that same address, one that
        // listeners on that network can reach.
        sock::setMulticastInterface(ssdpSocket_, interfaceAddress);
        const std::string location = ssdpLocation(address, httpPort_);
        for (const SsdpTarget& target : targets) {
            const std::string message = alive ? ssdpAliveMessage(ssdpPort_, location, target)
                                              : ssdpByebyeMessage(ssdpPort_, target);
            // Best effort: a lost announcement is repeated by the next round or a search.
            sock::sendDatagram(ssdpSocket_, message.data(), message.size(), group, ssdpPort_);
        }
    }
}

void DlnaRenderer::answerSearch(std::uint32_t searcher, std::uint16_t searcherPort, const SsdpTarget& target)
{
    std::uint32_t local = 0;
    // Finds which of the host's addresses faces the searcher, so the reply names a reachable
    // location. Without one, no reply is sent.
    if (sock::localAddressToward(searcher, local) != 0)
        return;
    // The reply carries a calendar date, so this needs the wall clock and not the steady clock
    // used for the timing below.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        options_.wallClock().time_since_epoch()).count();
    const std::string reply = ssdpSearchReply(ssdpDate(seconds), ssdpLocation(sock::formatIpv4(local), httpPort_), target);
    sock::sendDatagram(ssdpSocket_, reply.data(), reply.size(), searcher, searcherPort);
}

bool DlnaRenderer::waitForStop(std::chrono::milliseconds delay)
{
    std::unique_lock lock(ssdpWakeLock_);
    // The predicate is tested before waiting and after each wake-up, so a stop already under way
    // returns true at once and a spurious wake-up does not end the delay.
    return ssdpWake_.wait_for(lock, delay, [this] { return stopping_.load(std::memory_order_acquire); });
}

void DlnaRenderer::ssdpLoop()
{
    announce(true);
    auto nextAnnouncement = Clock::now() + options_.announceInterval;
    SearchRateLimiter limiter(options_.searchesPerAddressPerSecond, options_.searchesPerSecond);
    std::uint64_t dropped = 0;
    auto dropWindowStart = Clock::now();
    std::array<char, 8191> buffer{};
    // Bounds how long a quiet loop takes to notice a stop or a due announcement, because stop()
    // does not interrupt this wait on the socket.
    const int waitMs = static_cast<int>(options_.idleSleep.count());
    while (!stopping_.load(std::memory_order_acquire)) {
        std::uint32_t sender = 0;
        std::uint16_t senderPort = 0;
        const auto received = sock::receiveDatagram(ssdpSocket_, buffer.data(), buffer.size(), sender, senderPort);
        if (received.bytes < 0 && received.error == sock::WouldBlock) {
            // Waiting on the socket instead of sleeping answers a search the moment it comes.
            bool ready = false;
            sock::waitReadable(ssdpSocket_, waitMs, ready);
        } else if (received.bytes >= 0) {
            const auto search = parseSsdpSearch(std::string_view(buffer.data(), static_cast<std::size_t>(received.bytes)));
            // Only datagrams that parse as searches reach the limiter, so other multicast traffic
            // uses up no allowance.
            if (search && !limiter.admit(sender, Clock::now())) {
                ++dropped;
            } else if (search) {
                if (search->mx > 0) {
                    // The searcher's MX is capped by the option, since the loop handles nothing
                    // else during the delay.
                    const std::uint32_t cap = std::min<std::uint32_t>(search->mx, options_.searchDelayCapSeconds);
                    const auto tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          Clock::now().time_since_epoch()).count();
                    // A stop during the delay drops this search's replies: the renderer is leaving.
                    if (waitForStop(std::chrono::milliseconds(tick % (cap * 1000 + 1))))
                        break;
                }
                for (const SsdpTarget& target : advertisedTargets())
                    if (ssdpSearchMatches(search->st, target))
                        answerSearch(sender, senderPort, target);
                // Counts each admitted search, even one that matched no target; rate-limited ones
                // are left out.
                const std::uint64_t count = counters_.ssdpSearches.fetch_add(1) + 1;
                log(fmt::format("dlna ssdp search={} st={} responses_sent", count, escapeForLog(search->st)));
            }
        }
        const auto now = Clock::now();
        // Drops are gathered into one line per window, so a flood of searches does not flood the
        // log too.
        if (dropped > 0 && now - dropWindowStart >= options_.rateLogWindow) {
            log(fmt::format("dlna ssdp search_rate_limited dropped={}", dropped));
            dropped = 0;
            dropWindowStart = now;
        }
        if (now >= nextAnnouncement) {
            announce(true);
            // Counted from now and not from the missed due time, so a late round is not followed
            // by a burst of catch-up rounds.
            nextAnnouncement = now + options_.announceInterval;
        }
    }
    // Both ways out of the loop end here, so a stop during a search delay still says goodbye.
    announce(false);
}

} // namespace wireless_host::dlna
