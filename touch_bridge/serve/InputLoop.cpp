#include "serve/InputLoop.h"

#include "BridgeErrors.h"
#include "BridgeLog.h"
#include "async/Cancellation.h"
#include "async/CleanupScope.h"
#include "async/TaskGroup.h"
#include "protocol/BridgeInputFrames.h"
#include "protocol/BridgeText.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

// GCC 12 takes the frames of the longer coroutines here for a mismatched new and delete, though
// asio allocates and frees them through its own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge {

using Json = nlohmann::ordered_json;

struct InputLoop::Run {
    explicit Run(const asio::any_io_executor& executor, std::int64_t generation)
        : machineGeneration(generation), tasks(executor)
    {
    }
    FiveSlotStateMachine machine;
    std::int64_t machineGeneration;
    // The stale generation last reported, as the frame carried it.
    std::optional<std::string> staleReported;
    PasteTasks tasks;
};

namespace {

// "seq" as the frame carried it.
std::string seqText(const nlohmann::json& frame)
{
    if (!frame.is_object() || !frame.contains("seq"))
        return "None";
    const nlohmann::json& seq = frame["seq"];
    return seq.is_string() ? seq.get<std::string>() : seq.dump();
}

bool isAutomationKind(const std::string& kind)
{
    return kind == "paste_text" || kind == "read_clipboard" || kind == "write_clipboard";
}

bool hasRequestId(const nlohmann::json& frame)
{
    return frame.is_object() && frame.contains("requestId") && !frame["requestId"].is_null();
}

std::string typeAndText(const std::exception_ptr& failure)
{
    return failureTypeName(failure) + ": " + cutCodePoints(failureText(failure), 200);
}

} // namespace

InputLoop::InputLoop(InputLoopHost& host, InputLoopParts parts, const BridgeLimits& limits)
    : host_(host), parts_(parts), limits_(limits)
{
}

void InputLoop::cancelServe()
{
    if (serving_)
        serveCancel_.emit(asio::cancellation_type::terminal);
}

asio::awaitable<void> InputLoop::_run_serve()
{
    const auto executor = co_await asio::this_coro::executor;
    AsyncEvent ended(executor);
    std::exception_ptr outcome;
    serving_ = true;
    asio::co_spawn(executor, _serve(),
                   asio::bind_cancellation_slot(serveCancel_.slot(), [&](std::exception_ptr failure) {
                       outcome = failure;
                       serving_ = false;
                       ended.set();
                   }));
    std::exception_ptr waiterCancelled;
    try {
        co_await ended.wait();
    } catch (...) {
        if (!isCancellation(std::current_exception()))
            throw;
        waiterCancelled = std::current_exception();
    }
    if (waiterCancelled) {
        serveCancel_.emit(asio::cancellation_type::terminal);
        while (!ended.isSet()) {
            co_await asio::this_coro::reset_cancellation_state();
            try {
                co_await ended.wait();
            } catch (...) {
                if (!isCancellation(std::current_exception()))
                    throw;
            }
        }
        std::rethrow_exception(waiterCancelled);
    }
    if (outcome) {
        // The watchdog ended the loop after a transport failure: the supervisor takes over.
        if (isCancellation(outcome) && host_.transportFailed())
            co_return;
        std::rethrow_exception(outcome);
    }
}

asio::awaitable<void> InputLoop::_serve()
{
    const auto executor = co_await asio::this_coro::executor;
    Run run(executor, host_.generation());
    TaskGroup poll(executor);
    TaskGroup watchdog(executor);
    poll.spawn(parts_.pasteboard._poll_device_pasteboard());
    watchdog.spawn(host_.healthWatchdog([this] { cancelServe(); }));

    std::exception_ptr failure;
    try {
        for (;;) {
            std::optional<nlohmann::json> frame = co_await parts_.channel.read_message();
            if (!frame)
                break;
            while (host_.recovering())
                co_await host_.waitUntilReady();
            const std::int64_t generation = host_.generation();
            if (generation != run.machineGeneration) {
                run.machine.clear();
                run.machineGeneration = generation;
            }
            if (!generationApplies(*frame, generation)) {
                const std::string stale = generationText(*frame);
                if (run.staleReported != stale) {
                    run.staleReported = stale;
                    Json status;
                    status["event"] = "status";
                    status["code"] = "stale_input_dropped";
                    status["message"] =
                        "frame_generation=" + stale + " active_generation=" + std::to_string(generation);
                    co_await host_.emit(status);
                }
                continue;
            }
            const std::string kind = frameKind(*frame);
            const std::shared_ptr<UniversalHidService> noted = host_.hid();
            std::exception_ptr frameFailure;
            try {
                co_await handleFrame(run, *frame, kind);
                co_await fence(*frame, kind);
            } catch (...) {
                frameFailure = std::current_exception();
                if (isCancellation(frameFailure))
                    throw;
            }
            if (frameFailure && !co_await frameFailed(run, frameFailure, *frame, kind, noted))
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }

    CleanupScope scope;
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        scope.noteCancellation();
        co_await asio::this_coro::reset_cancellation_state();
    }
    co_await scope.finish(poll.close());
    co_await scope.finish(watchdog.close());
    co_await scope.finish(run.tasks.cancelAll());
    if (failure)
        std::rethrow_exception(failure);
    scope.leave();
}

asio::awaitable<void> InputLoop::handleFrame(Run& run, const nlohmann::json& frame, const std::string& kind)
{
    if (kind == "cancel_clipboard") {
        const auto id = frame.find("requestId");
        if (id != frame.end() && id->is_string())
            co_await run.tasks.cancelRequest(id->get<std::string>());
        co_return;
    }
    if (hasRequestId(frame) && isAutomationKind(kind)) {
        acceptAutomation(run, frame, kind);
        co_return;
    }
    if (kind == "keyboard_batch") {
        const KeyboardBatchFrame batch = decodeKeyboardBatch(frame);
        if (batch.releaseAll)
            co_await run.tasks.cancelKeyboardTasks();
        co_await parts_.input._apply_keyboard(batch);
        co_return;
    }
    if (kind == "paste_text") {
        run.tasks.spawn(run_paste(decodePasteText(frame), host_.generation()), true, std::nullopt);
        co_return;
    }
    if (kind == "read_clipboard") {
        run.tasks.spawn(run_clipboard_read(), false, std::nullopt);
        co_return;
    }
    if (kind == "button_event") {
        const ButtonEventFrame button = decodeButtonEvent(frame);
        co_await parts_.input._apply_button(button.usagePage, button.usageCode, button.state);
        co_return;
    }
    co_await parts_.input._apply_frame(run.machine, decodeTouchBatch(frame));
}

void InputLoop::acceptAutomation(Run& run, const nlohmann::json& frame, const std::string& kind)
{
    const nlohmann::json& id = frame["requestId"];
    if (!id.is_string() || !isValidRequestId(id.get<std::string>()) || run.tasks.pending(id.get<std::string>()) ||
        run.tasks.automationRequests() >= MaxPendingAutomationRequests)
        throw FrameRejected("invalid automation request");
    const std::string requestId = id.get<std::string>();
    const auto text = frame.find("text");
    run.tasks.spawn(automation_clipboard(run.tasks, requestId, kind, text == frame.end() ? nlohmann::json() : *text,
                                         host_.generation()),
                    kind != "read_clipboard", requestId);
}

asio::awaitable<void> InputLoop::fence(const nlohmann::json& frame, const std::string& kind)
{
    const bool keyboardRelease = kind == "keyboard_batch" && decodeKeyboardBatch(frame).usages.empty();
    if (host_.inputVerified() && !keyboardRelease)
        co_return;
    {
        auto lifecycle = co_await parts_.lifecycleLock.lock();
        co_await host_.pingHid();
    }
    host_.setInputVerified();
    Json status;
    status["event"] = "status";
    status["code"] = "input_verified";
    status["message"] = "kind=" + kind + " seq=" + seqText(frame) + " generation=" + std::to_string(host_.generation());
    co_await host_.emit(status);
}

asio::awaitable<bool> InputLoop::frameFailed(Run& run, std::exception_ptr failure, const nlohmann::json& frame,
                                             const std::string& kind, std::shared_ptr<UniversalHidService> noted)
{
    const std::optional<std::string> mode = host_.authMode();
    const bool repairable = host_.transportUsb() && (mode == "direct" || mode == "mediastream") &&
                            kind != "paste_text" && kind != "read_clipboard";
    if (repairable && co_await host_.repairHid(failure, noted)) {
        co_await warn("direct_hid_recovered", "Universal HID recovered; waiting for input from the new generation.");
        run.machine.clear();
        run.machineGeneration = host_.generation();
        co_return true;
    }
    co_await host_.markRecovering(failure);
    log::warning("HID command failed kind=" + kind + " seq=" + seqText(frame) + ": " + typeAndText(failure));
    co_await warn("send_failed", typeAndText(failure));
    co_return false;
}

asio::awaitable<void> InputLoop::warn(const std::string& code, const std::string& message)
{
    Json warning;
    warning["event"] = "warning";
    warning["code"] = code;
    warning["message"] = message;
    co_await host_.emit(warning);
}

} // namespace bridge
