#include "qt/usbmuxd_server/UsbmuxdThread.h"

#include "async/Cancellation.h"

#include "BridgeLog.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <fmt/format.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace quillet {

// Everything the thread touches; the thread holds it too, so a thread that outlives a timed-out
// stop() finds it still there.
struct UsbmuxdThread::State {
    std::shared_ptr<MuxDevice> mux;
    std::string serial;
    UsbmuxdServerSettings settings;
    asio::io_context loop;
    asio::cancellation_signal lifetime;

    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool stopRequested = false;
    bool cancelSent = false;
    bool running = false;
    bool ended = false;
    bool launched = false;
    std::thread::id threadId;
    std::exception_ptr error;
    std::string address;
};

namespace {

asio::awaitable<void> lifetime(std::shared_ptr<UsbmuxdThread::State> state)
{
    UsbmuxdServer server(co_await asio::this_coro::executor, state->mux, state->serial, state->settings);
    {
        std::lock_guard lock(state->lock);
        if (state->stopRequested)
            co_return;
    }
    std::exception_ptr failure;
    bool listening = false;
    try {
        co_await server.start();
        listening = true;
        {
            std::lock_guard lock(state->lock);
            state->address = server.address();
            state->started = true;
        }
        state->changed.notify_all();
        asio::steady_timer forever(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
        co_await forever.async_wait(asio::use_awaitable);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await asio::this_coro::reset_cancellation_state();
    co_await server.stop();
    if (failure && bridge::isCancellation(failure) && !listening)
        throw MuxError("capture usbmux server stopped during startup");
    if (failure && !bridge::isCancellation(failure))
        std::rethrow_exception(failure);
}

void run(const std::shared_ptr<UsbmuxdThread::State>& state)
{
    pthread_setname_np(pthread_self(), kUsbmuxdServerThreadName);
    asio::co_spawn(state->loop, lifetime(state),
                   asio::bind_cancellation_slot(state->lifetime.slot(), [state](std::exception_ptr failure) {
                       std::lock_guard lock(state->lock);
                       if (failure && !state->error)
                           state->error = failure;
                   }));
    try {
        state->loop.run();
    } catch (...) {
        std::lock_guard lock(state->lock);
        if (!state->error)
            state->error = std::current_exception();
    }
    {
        std::lock_guard lock(state->lock);
        state->running = false;
        state->ended = true;
        state->started = true;
    }
    state->changed.notify_all();
}

} // namespace

UsbmuxdThread::UsbmuxdThread(std::shared_ptr<MuxDevice> mux, std::string serial, UsbmuxdServerSettings settings,
                             UsbmuxdThreadLimits limits)
    : state_(std::make_shared<State>()), limits_(limits)
{
    state_->mux = std::move(mux);
    state_->serial = std::move(serial);
    state_->settings = std::move(settings);
}

UsbmuxdThread::~UsbmuxdThread()
{
    try {
        stop();
    } catch (const std::exception& error) {
        bridge::log::warning(error.what());
    }
}

std::string UsbmuxdThread::start()
{
    {
        std::lock_guard lock(state_->lock);
        if (!state_->launched) {
            state_->launched = true;
            state_->running = true;
            std::thread thread([state = state_] { run(state); });
            state_->threadId = thread.get_id();
            thread.detach();
        }
    }
    std::unique_lock lock(state_->lock);
    if (!state_->changed.wait_for(lock, limits_.startup, [&] { return state_->started; })) {
        lock.unlock();
        try {
            stop();
        } catch (const std::exception& error) {
            bridge::log::warning(error.what());
        }
        throw MuxError("capture usbmux server startup timed out");
    }
    if (state_->error)
        std::rethrow_exception(state_->error);
    if (state_->stopRequested || state_->ended)
        throw MuxError("capture usbmux server stopped during startup");
    return state_->address;
}

void UsbmuxdThread::stop()
{
    std::unique_lock lock(state_->lock);
    state_->stopRequested = true;
    if (!state_->cancelSent && state_->running) {
        state_->cancelSent = true;
        const std::shared_ptr<State> state = state_;
        asio::post(state_->loop, [state] { state->lifetime.emit(asio::cancellation_type::terminal); });
    }
    if (!state_->launched || std::this_thread::get_id() == state_->threadId)
        return;
    if (!state_->changed.wait_for(lock, limits_.shutdown, [&] { return state_->ended; }))
        throw MuxError("capture usbmux server shutdown timed out");
}

} // namespace quillet
