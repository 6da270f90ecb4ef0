#pragma once
// Applies validated touch, keyboard and button frames to the phone's HID services and keeps
// what the phone holds: active touch pointers, the contacts restated while a finger rests, the
// keys and buttons down. State changes only after a send succeeded, so a failed send leaves
// the bridge's view equal to the phone's.
#include "async/AsyncLock.h"
#include "input/FiveSlotStateMachine.h"
#include "input/HidInputHost.h"
#include "input/InputLimits.h"
#include "protocol/BridgeInputFrames.h"

#include "platform/clock.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace bridge {

inline constexpr char VirtualKeyboardProduct[] = "Tavrin virtual keyboard";
inline constexpr char VirtualKeyboardManufacturer[] = "Tavrin";
inline constexpr std::uint64_t KEYBOARD_SURFACE_CONNECTED = 512;

// The session's locks that input takes, in their order: keyboard, (recovery,) lifecycle,
// operation. A path that holds one takes only later ones.
struct HidLocks {
    AsyncLock& keyboard;
    AsyncLock& lifecycle;
    AsyncLock& operation;
};

class HidInput {
public:
    using PointerId = FiveSlotStateMachine::PointerId;

    HidInput(HidInputHost& host, HidLocks locks, platform::Clock& clock, InputLimits limits = {});

    // One touch batch through the session's state machine: at most two reports (a batch that
    // lifts a held pointer and lands a new one is split, releases first).
    asio::awaitable<void> _apply_frame(FiveSlotStateMachine& machine, const TouchBatchFrame& frame);
    // Under the keyboard lock.
    asio::awaitable<void> _apply_keyboard(const KeyboardBatchFrame& frame);
    asio::awaitable<void> _apply_button(std::uint32_t usagePage, std::uint32_t usageCode, ButtonState state);

    // `active` is the pointer set held after the report, none for a report that restates.
    asio::awaitable<void> _send_touch_report(const TouchscreenReport& report, bool motion,
                                             std::optional<std::set<PointerId>> active,
                                             std::vector<TouchContact> contacts);
    // The caller holds the keyboard lock (a paste sequence holds it across its key reports).
    asio::awaitable<void> _send_keyboard_report(std::vector<std::uint8_t> usages, std::optional<std::uint64_t> stamp);
    // The HID health watchdog's restatement; the caller holds the lifecycle lock.
    asio::awaitable<void> _keep_touch_alive();
    // The session's end: never fails, bounded by the release limit.
    asio::awaitable<void> _release_hid_state();
    asio::awaitable<void> _release_button_state();

    // The phone's HID connection was replaced: it holds nothing.
    void forgetHeldInput();
    // Closes the Indigo connection (a HID refresh); the held buttons are released first.
    asio::awaitable<void> closeIndigo(const std::string& stage);

    const std::set<PointerId>& activeTouchIds() const { return activeTouchIds_; }
    const std::vector<TouchContact>& keepAliveContacts() const { return keepAliveContacts_; }
    const std::set<std::uint8_t>& heldKeyboardUsages() const { return heldKeyboardUsages_; }
    const std::set<std::pair<std::uint32_t, std::uint32_t>>& heldButtons() const { return heldButtons_; }
    bool indigoOpen() const { return static_cast<bool>(indigo_); }

private:
    asio::awaitable<void> applyPoints(FiveSlotStateMachine& machine, const std::vector<TouchPoint>& points);
    std::shared_ptr<UniversalHidService> requireHid();
    std::uint64_t stampNow() const;
    asio::awaitable<void> sendReportWaitingForSlowMotion(UniversalHidService& hid, const TouchscreenReport& report,
                                                         bool motion);

    HidInputHost& host_;
    HidLocks locks_;
    platform::Clock& clock_;
    InputLimits limits_;

    std::set<PointerId> activeTouchIds_;
    std::vector<TouchContact> keepAliveContacts_;
    std::optional<platform::Clock::MonotonicTime> touchReportSentAt_;
    std::set<std::uint8_t> heldKeyboardUsages_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> heldButtons_;
    std::shared_ptr<IndigoHidService> indigo_;
};

} // namespace bridge
