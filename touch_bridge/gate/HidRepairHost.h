#pragma once
// What the HID repair and the health watchdog need of their session: the HID connection of the
// moment, readiness and recovery state, the transport's failure reason, the media check, the
// PING fence and keep-alive, the HID refresh and the ready event. The session implements it;
// tests implement it with a recording double.
#include "input/HidServices.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace bridge {

class HidRepairHost {
public:
    virtual ~HidRepairHost() = default;

    virtual std::shared_ptr<UniversalHidService> hid() = 0;
    virtual bool sessionReady() const = 0;
    virtual bool recovering() const = 0;
    virtual bool transportFailed() const = 0;
    virtual bool transportUsb() const = 0;
    virtual std::optional<std::string> authMode() const = 0;
    // Why the transport is dead, or none while it lives.
    virtual std::optional<std::string> transportFailureReason() = 0;

    virtual asio::awaitable<void> checkMediaAuth() = 0;
    // Both with the lifecycle lock held by the caller.
    virtual asio::awaitable<void> pingHid() = 0;
    virtual asio::awaitable<void> keepTouchAlive() = 0;
    // Reopens Universal HID on the same tunnel; throws when it could not.
    virtual asio::awaitable<void> refreshHid() = 0;
    // A ready event with the next generation (ends the recovery).
    virtual asio::awaitable<void> emitReady() = 0;

    virtual asio::awaitable<void> markRecovering(std::exception_ptr failure) = 0;
    virtual asio::awaitable<void> recoveryEvent(const std::string& code, std::exception_ptr failure) = 0;
    virtual asio::awaitable<void> emit(const nlohmann::ordered_json& event) = 0;
};

} // namespace bridge
