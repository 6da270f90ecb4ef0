#include "SearchRateLimiter.h"

#include <algorithm>
#include <iterator>

namespace wireless_host::dlna {
namespace {

// Forged senders could otherwise grow the table without end; a full bucket carries no memory.
constexpr std::size_t kTrackedAddresses = 4096;

} // namespace

SearchRateLimiter::SearchRateLimiter(double perAddressPerSecond, double totalPerSecond)
    : perAddress_(perAddressPerSecond), total_(totalPerSecond)
{
    all_.tokens = total_;
    all_.refilled = Clock::time_point::min();
}

void SearchRateLimiter::refill(Bucket& bucket, double rate, Clock::time_point now)
{
    if (bucket.refilled == Clock::time_point::min() || now < bucket.refilled) {
        bucket.refilled = now;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - bucket.refilled).count();
    bucket.tokens = std::min(rate, bucket.tokens + seconds * rate);
    bucket.refilled = now;
}

bool SearchRateLimiter::admit(std::uint32_t address, Clock::time_point now)
{
    refill(all_, total_, now);
    if (addresses_.size() >= kTrackedAddresses && !addresses_.contains(address)) {
        for (auto it = addresses_.begin(); it != addresses_.end();) {
            refill(it->second, perAddress_, now);
            it = it->second.tokens >= perAddress_ ? addresses_.erase(it) : std::next(it);
        }
        if (addresses_.size() >= kTrackedAddresses)
            return false;
    }
    auto [it, added] = addresses_.try_emplace(address, Bucket{perAddress_, now});
    if (!added)
        refill(it->second, perAddress_, now);
    if (all_.tokens < 1 || it->second.tokens < 1)
        return false;
    all_.tokens -= 1;
    it->second.tokens -= 1;
    return true;
}

} // namespace wireless_host::dlna
