#pragma once
// Verifies that a Universal HID connection offers the main touchscreen (one connected-services
// request per connection: the phone closes HID on a second one) and reopens Universal HID on the
// same tunnel after a failure, leaving the media gate as it is. A refresh that fails restores
// what it cleared and closes what it opened.
#include "async/AsyncLock.h"
#include "gate/HidGateLimits.h"
#include "gate/HidRefreshHost.h"
#include "input/HidInput.h"

#include <asio/awaitable.hpp>

namespace bridge {

class HidRefresh {
public:
    HidRefresh(HidRefreshHost& host, HidInput& input, AsyncLock& lifecycleLock, HidGateLimits limits = {});

    asio::awaitable<void> _verify_touch_surface(UniversalHidService& hid);
    // Takes the lifecycle lock; true when refreshed.
    asio::awaitable<bool> _refresh_direct_hid();

private:
    asio::awaitable<void> warn(const std::string& code, const std::string& message);

    HidRefreshHost& host_;
    HidInput& input_;
    AsyncLock& lifecycleLock_;
    HidGateLimits limits_;
};

} // namespace bridge
