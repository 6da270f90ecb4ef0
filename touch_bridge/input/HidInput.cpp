#include "input/HidInput.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "async/Race.h"
#include "input/InFlightSend.h"

#include <asio/this_coro.hpp>

#include <algorithm>
#include <string>

namespace bridge {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::uint8_t> reportBytes(const TouchscreenReport& report)
{
    return {report.begin(), report.end()};
}

int buttonStateNumber(ButtonState state)
{
    switch (state) {
    case ButtonState::Down: return 1;
    case ButtonState::Up: return 2;
    case ButtonState::Canceled: return 3;
    }
    return 2;
}

// A release step's failure is dropped; a cancellation still passes on.
template <typename Step>
asio::awaitable<void> ignoringFailure(Step step)
{
    try {
        co_await step();
    } catch (...) {
        if (isCancellation(std::current_exception()))
            throw;
    }
}

} // namespace

HidInput::HidInput(HidInputHost& host, HidLocks locks, platform::Clock& clock, InputLimits limits)
    : host_(host), locks_(locks), clock_(clock), limits_(limits)
{
}

std::uint64_t HidInput::stampNow() const
{
    return reportStamp(clock_.monotonicNow());
}

std::shared_ptr<UniversalHidService> HidInput::requireHid()
{
    std::shared_ptr<UniversalHidService> hid = host_.universalHid();
    if (!hid)
        throw BridgeFailure("RuntimeError", "Universal HID service is unavailable");
    return hid;
}

asio::awaitable<void> HidInput::_apply_frame(FiveSlotStateMachine& machine, const TouchBatchFrame& frame)
{
    const auto& points = frame.points;
    const bool liftsHeld = std::any_of(points.begin(), points.end(), [&](const TouchPoint& point) {
        return point.action == TouchAction::Up && machine.slot_for(point.pointerId).has_value();
    });
    const bool landsNew = std::any_of(points.begin(), points.end(), [&](const TouchPoint& point) {
        return point.action == TouchAction::Down && !machine.slot_for(point.pointerId).has_value();
    });
    if (!(liftsHeld && landsNew)) {
        co_await applyPoints(machine, points);
        co_return;
    }
    // The lifted finger's slot must be free before the new finger can take it, and the phone
    // must see the lift as its own report.
    std::vector<TouchPoint> ups;
    std::vector<TouchPoint> rest;
    for (const TouchPoint& point : points)
        (point.action == TouchAction::Up ? ups : rest).push_back(point);
    co_await applyPoints(machine, ups);
    co_await applyPoints(machine, rest);
}

asio::awaitable<void> HidInput::applyPoints(FiveSlotStateMachine& machine, const std::vector<TouchPoint>& points)
{
    bool changed = false;
    std::set<PointerId> released;
    for (const TouchPoint& point : points) {
        const std::int64_t x = reportUnits(point.normalizedX);
        const std::int64_t y = reportUnits(point.normalizedY);
        if (point.action == TouchAction::Down) {
            if (!machine.assign(point.pointerId))
                continue;
        } else if (!machine.slot_for(point.pointerId)) {
            continue;
        }
        machine.update_position(point.pointerId, x, y);
        changed = true;
        if (point.action == TouchAction::Up)
            released.insert(point.pointerId);
    }
    if (!changed)
        co_return;
    const bool motion = !points.empty() && std::all_of(points.begin(), points.end(), [](const TouchPoint& point) {
        return point.action == TouchAction::Move;
    });
    std::vector<TouchContact> contacts = machine.contacts(released);
    const TouchscreenReport report = build_touchscreen_frame(contacts, stampNow());
    std::set<PointerId> active;
    for (const PointerId pointer : machine.heldPointers())
        if (!released.contains(pointer))
            active.insert(pointer);
    co_await _send_touch_report(report, motion, std::move(active), std::move(contacts));
    for (const PointerId pointer : released)
        machine.release(pointer);
}

asio::awaitable<void> HidInput::sendReportWaitingForSlowMotion(UniversalHidService& hid,
                                                              const TouchscreenReport& report, bool motion)
{
    const auto firstLimit = motion ? limits_.motionReport : limits_.hidOperation;
    InFlightSend send(co_await asio::this_coro::executor,
                      hid.sendReport(MAIN_TOUCHSCREEN_SURFACE_ID, reportBytes(report)));
    std::exception_ptr failure;
    try {
        bool done = co_await send.waitFor(firstLimit);
        if (!done && motion) {
            Json warning;
            warning["event"] = "warning";
            warning["code"] = "hid_write_slow";
            warning["message"] = "Waiting for the same in-flight motion write; no duplicate XPC request sent.";
            co_await host_.emit(warning);
            const auto rest = std::max<std::chrono::steady_clock::duration>(limits_.hidOperation - firstLimit,
                                                                             std::chrono::milliseconds(1));
            done = co_await send.waitFor(rest);
        }
        if (!done)
            throw TimeoutError();
        send.rethrowFailure();
    } catch (...) {
        failure = std::current_exception();
    }
    // A send still in flight is ended before the lifecycle lock goes.
    co_await send.cancelAndJoin();
    if (failure)
        std::rethrow_exception(failure);
}

asio::awaitable<void> HidInput::_send_touch_report(const TouchscreenReport& report, bool motion,
                                                   std::optional<std::set<PointerId>> active,
                                                   std::vector<TouchContact> contacts)
{
    auto lifecycle = co_await locks_.lifecycle.lock();
    co_await host_.checkMediaAuth();
    const std::shared_ptr<UniversalHidService> hid = requireHid();
    if (active) {
        activeTouchIds_.insert(active->begin(), active->end());
        keepAliveContacts_.clear();
    }
    co_await sendReportWaitingForSlowMotion(*hid, report, motion);
    co_await host_.checkMediaAuth();
    if (active) {
        activeTouchIds_ = std::move(*active);
        keepAliveContacts_.clear();
        for (const TouchContact& contact : contacts)
            if (contact.state == ContactState::Contact)
                keepAliveContacts_.push_back(contact);
        touchReportSentAt_ = clock_.monotonicNow();
    }
}

asio::awaitable<void> HidInput::_keep_touch_alive()
{
    if (keepAliveContacts_.empty() || !host_.servingInput())
        co_return;
    const std::shared_ptr<UniversalHidService> hid = host_.universalHid();
    if (!hid)
        co_return;
    if (touchReportSentAt_ && clock_.monotonicNow() - *touchReportSentAt_ < limits_.touchKeepAlive)
        co_return;
    co_await host_.checkMediaAuth();
    const TouchscreenReport report = build_touchscreen_frame(keepAliveContacts_, stampNow());
    co_await with_timeout(hid->sendReport(MAIN_TOUCHSCREEN_SURFACE_ID, reportBytes(report)), limits_.hidOperation);
    co_await host_.checkMediaAuth();
    touchReportSentAt_ = clock_.monotonicNow();
}

asio::awaitable<void> HidInput::_apply_keyboard(const KeyboardBatchFrame& frame)
{
    std::optional<std::uint64_t> stamp;
    if (frame.timestampNs)
        stamp = static_cast<std::uint64_t>(*frame.timestampNs) & ReportStampMask;
    auto keyboard = co_await locks_.keyboard.lock();
    co_await _send_keyboard_report(frame.usages, stamp);
}

asio::awaitable<void> HidInput::_send_keyboard_report(std::vector<std::uint8_t> usages,
                                                      std::optional<std::uint64_t> stamp)
{
    auto lifecycle = co_await locks_.lifecycle.lock();
    co_await host_.checkMediaAuth();
    const std::shared_ptr<UniversalHidService> hid = requireHid();
    std::optional<std::uint64_t>& keyboard = host_.keyboardServiceId();
    if (!keyboard) {
        const std::uint64_t created = co_await with_timeout(
            hid->createKeyboard(VirtualKeyboardProduct, VirtualKeyboardManufacturer), limits_.hidOperation);
        keyboard = created;
        Json status;
        status["event"] = "status";
        status["code"] = "keyboard_service_ready";
        status["message"] = std::to_string(created);
        co_await host_.emit(status);
    }
    const std::uint64_t service = *keyboard;
    auto operation = co_await locks_.operation.lock();
    heldKeyboardUsages_.insert(usages.begin(), usages.end());
    co_await with_timeout(hid->sendKeyboard(service, usages, stamp), limits_.hidOperation);
    co_await host_.checkMediaAuth();
    heldKeyboardUsages_ = std::set<std::uint8_t>(usages.begin(), usages.end());
}

asio::awaitable<void> HidInput::_apply_button(std::uint32_t usagePage, std::uint32_t usageCode, ButtonState state)
{
    auto lifecycle = co_await locks_.lifecycle.lock();
    co_await host_.checkMediaAuth();
    if (!indigo_) {
        std::shared_ptr<IndigoHidService> opening = host_.makeIndigo();
        std::exception_ptr failure;
        try {
            co_await with_timeout(opening->open(), limits_.hidOperation);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (isCancellation(failure))
                co_await asio::this_coro::reset_cancellation_state();
            co_await host_.closeRemoteService(opening, "unavailable_indigo");
            std::rethrow_exception(failure);
        }
        indigo_ = std::move(opening);
    }
    const std::pair<std::uint32_t, std::uint32_t> button{usagePage, usageCode};
    if (state == ButtonState::Down)
        heldButtons_.insert(button);
    co_await with_timeout(indigo_->sendButton(usagePage, usageCode, buttonStateNumber(state)), limits_.hidOperation);
    co_await host_.checkMediaAuth();
    if (state != ButtonState::Down)
        heldButtons_.erase(button);
}

asio::awaitable<void> HidInput::_release_hid_state()
{
    const std::shared_ptr<UniversalHidService> hid = host_.universalHid();
    if (!hid)
        co_return;
    const std::optional<std::uint64_t> keyboard = host_.keyboardServiceId();
    auto release = [&]() -> asio::awaitable<void> {
        if (keyboard)
            co_await ignoringFailure([&] { return hid->sendKeyboard(*keyboard, {}, std::nullopt); });
        for (int slot = 0; slot < MAX_SLOTS; ++slot) {
            const TouchscreenReport report = build_touchscreen_report(slot, ContactState::Release, 0, 0, stampNow());
            co_await ignoringFailure(
                [&] { return hid->sendReport(MAIN_TOUCHSCREEN_SURFACE_ID, reportBytes(report)); });
        }
    };
    try {
        co_await with_timeout(release(), limits_.release);
    } catch (const TimeoutError&) {
    }
}

asio::awaitable<void> HidInput::_release_button_state()
{
    const auto held = std::exchange(heldButtons_, {});
    if (!indigo_ || held.empty())
        co_return;
    const std::shared_ptr<IndigoHidService> indigo = indigo_;
    auto release = [&]() -> asio::awaitable<void> {
        for (const auto& button : held)
            co_await ignoringFailure([&] { return indigo->sendButton(button.first, button.second, 2); });
    };
    try {
        co_await with_timeout(release(), limits_.release);
    } catch (const TimeoutError&) {
    }
}

asio::awaitable<void> HidInput::closeIndigo(const std::string& stage)
{
    if (!indigo_)
        co_return;
    co_await _release_button_state();
    std::shared_ptr<IndigoHidService> indigo = std::exchange(indigo_, nullptr);
    co_await host_.closeRemoteService(std::move(indigo), stage);
}

void HidInput::forgetHeldInput()
{
    activeTouchIds_.clear();
    keepAliveContacts_.clear();
    heldKeyboardUsages_.clear();
}

} // namespace bridge
