#pragma once
// What the input loop needs of its session: readiness, generations and recovery, the transport
// and the gate's mode, the HID connection of the moment with its PING fence and inline repair,
// and the health watchdog that runs beside the loop. The session implements it; tests implement
// it with a recording double.
#include "input/HidServices.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bridge {

class InputLoopHost {
public:
    virtual ~InputLoopHost() = default;

    virtual std::int64_t generation() const = 0;
    virtual bool recovering() const = 0;
    // Returns once the session has written its next ready event.
    virtual asio::awaitable<void> waitUntilReady() = 0;
    virtual bool transportUsb() const = 0;
    // "mediastream", "direct", or none before the gate is settled.
    virtual std::optional<std::string> authMode() const = 0;
    // The transport or HID connection is known to have failed.
    virtual bool transportFailed() const = 0;
    virtual std::shared_ptr<UniversalHidService> hid() = 0;

    // The PING fence on the session's HID connection; the caller holds the lifecycle lock.
    virtual asio::awaitable<void> pingHid() = 0;
    virtual bool inputVerified() const = 0;
    virtual void setInputVerified() = 0;
    // One inline repair of `failed`; true when the session is ready again on a new connection.
    virtual asio::awaitable<bool> repairHid(std::exception_ptr failure, std::shared_ptr<UniversalHidService> failed) = 0;
    virtual asio::awaitable<void> markRecovering(std::exception_ptr failure) = 0;
    // The HID health watchdog; it calls `cancelInput` when the loop must end for a rebuild.
    virtual asio::awaitable<void> healthWatchdog(std::function<void()> cancelInput) = 0;

    virtual asio::awaitable<void> emit(const nlohmann::ordered_json& event) = 0;
};

} // namespace bridge
