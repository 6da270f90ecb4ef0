#pragma once
// Repairs a failed Universal HID connection in place on USB (one repair at a time; a waiting
// repair that finds the connection already replaced reuses that result), and watches the
// connection's health every half second with the PING fence and the touch keep-alive. A healthy
// connection is never renewed on a timer.
#include "async/AsyncLock.h"
#include "gate/HidGateLimits.h"
#include "gate/HidRepairHost.h"

#include <asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <memory>

namespace bridge {

class HidRepair {
public:
    // Lock order: recovery, then lifecycle.
    HidRepair(HidRepairHost& host, AsyncLock& recoveryLock, AsyncLock& lifecycleLock, HidGateLimits limits = {});

    // True when the session is ready again on a new connection. The caller must not hold the
    // lifecycle lock.
    asio::awaitable<bool> _repair_hid(std::exception_ptr failure, std::shared_ptr<UniversalHidService> failed);
    // The watchdog task; calls `cancelInput` and ends when a failure could not be repaired.
    asio::awaitable<void> _request_direct_hid_rotation(std::function<void()> cancelInput);

private:
    asio::awaitable<void> warn(const std::string& code, const std::string& message);
    asio::awaitable<void> healthCheck(std::shared_ptr<UniversalHidService>& noted);

    HidRepairHost& host_;
    AsyncLock& recoveryLock_;
    AsyncLock& lifecycleLock_;
    HidGateLimits limits_;
};

} // namespace bridge
