#pragma once
// Token buckets that bound how many discovery searches get replies: a search's sender address
// can be forged and each search earns six replies, so neither one address nor all of them
// together may turn the renderer into a traffic amplifier.
#include <chrono>
#include <cstdint>
#include <unordered_map>

namespace wireless_host::dlna {

class SearchRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    SearchRateLimiter(double perAddressPerSecond, double totalPerSecond);
    // True when a search from `address` at `now` is answered (it takes a token of both buckets).
    bool admit(std::uint32_t address, Clock::time_point now);

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point refilled;
    };
    static void refill(Bucket& bucket, double rate, Clock::time_point now);

    double perAddress_;
    double total_;
    Bucket all_;
    std::unordered_map<std::uint32_t, Bucket> addresses_;
};

} // namespace wireless_host::dlna
