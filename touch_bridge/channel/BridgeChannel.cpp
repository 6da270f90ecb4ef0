#include "channel/BridgeChannel.h"

#include "BridgeErrors.h"
#include "async/AsyncEvent.h"
#include "async/AsyncLock.h"
#include "async/Cancellation.h"
#include "channel/StdinReader.h"
#include "protocol/BridgeFrameCodec.h"
#include "protocol/JsonLineWriter.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>

#include <array>
#include <deque>

namespace bridge {

struct BridgeChannel::State {
    State(const asio::any_io_executor& loop, std::shared_ptr<InputSource> input, OutputSink& sink,
          const BridgeLimits& bounds)
        : executor(loop), reader(loop, std::move(input)), output(sink), limits(bounds), wake(loop), ended(loop),
          writeLock(loop)
    {
    }

    struct QueuedFrame {
        nlohmann::json frame;
        std::size_t bodyBytes = 0;
    };

    asio::any_io_executor executor;
    StdinReader reader;
    OutputSink& output;
    BridgeLimits limits;
    std::deque<QueuedFrame> queue;
    std::size_t queuedBytes = 0;
    AsyncEvent wake;
    AsyncEvent ended;
    AsyncLock writeLock;
    std::exception_ptr inputFailure;
    asio::cancellation_signal pumpCancel;
    bool started = false;
    bool disconnected = false;
    bool closed = false;
};

namespace {

using State = BridgeChannel::State;

// Exactly `size` bytes, or nothing when the input ends first (a partial frame is dropped).
asio::awaitable<std::optional<std::string>> readExactly(State& state, std::size_t size)
{
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const std::string chunk = co_await state.reader.readSome(size - bytes.size());
        if (chunk.empty())
            co_return std::nullopt;
        bytes += chunk;
    }
    co_return bytes;
}

asio::awaitable<bool> pumpOneFrame(State& state)
{
    const auto header = co_await readExactly(state, FrameHeaderBytes);
    if (!header)
        co_return false;
    std::array<std::uint8_t, FrameHeaderBytes> headerBytes{};
    for (std::size_t index = 0; index < FrameHeaderBytes; ++index)
        headerBytes[index] = static_cast<std::uint8_t>((*header)[index]);
    const std::uint32_t length = frameBodyLength(headerBytes);
    if (!isValidFrameBodyLength(length))
        throw BridgePrerequisiteError("bad_frame", "Invalid input frame length.");
    const auto body = co_await readExactly(state, length);
    if (!body)
        co_return false;
    std::optional<nlohmann::json> frame = decodeFrameBody(*body);
    if (!frame)
        throw BridgePrerequisiteError("bad_frame", "Invalid input JSON frame.");
    if (state.queue.size() >= state.limits.maxQueuedFrames
        || state.queuedBytes + length > state.limits.maxQueuedBodyBytes)
        throw BridgePrerequisiteError("bridge_input_overflow", "Input backlog exceeded its limit.");
    state.queue.push_back({std::move(*frame), length});
    state.queuedBytes += length;
    state.wake.set();
    co_return true;
}

asio::awaitable<void> pump(std::shared_ptr<State> state)
{
    try {
        for (;;) {
            const bool queued = co_await pumpOneFrame(*state);
            if (!queued)
                break;
        }
    } catch (...) {
        if (!isCancellation(std::current_exception()))
            state->inputFailure = std::current_exception();
    }
    state->disconnected = true;
    state->wake.set();
    state->ended.set();
}

} // namespace

const asio::any_io_executor& BridgeChannel::executor() const
{
    return state_->executor;
}

BridgeChannel::BridgeChannel(const asio::any_io_executor& executor, std::shared_ptr<InputSource> input,
                             OutputSink& output, const BridgeLimits& limits)
    : state_(std::make_shared<State>(executor, std::move(input), output, limits))
{
}

BridgeChannel::~BridgeChannel()
{
    close();
}

void BridgeChannel::startReading()
{
    if (state_->started || state_->closed)
        return;
    state_->started = true;
    // The pump co-owns the state: it may still be winding down after the channel is gone.
    asio::co_spawn(state_->executor, pump(state_),
                   asio::bind_cancellation_slot(state_->pumpCancel.slot(), [](std::exception_ptr) {}));
}

asio::awaitable<void> BridgeChannel::emit(const nlohmann::ordered_json& event)
{
    const auto guard = co_await state_->writeLock.lock();
    state_->output.write(writeJsonLine(event, EventLineStyle));
}

asio::awaitable<void> BridgeChannel::writeLine(std::string_view line)
{
    const auto guard = co_await state_->writeLock.lock();
    state_->output.write(line);
}

asio::awaitable<std::optional<nlohmann::json>> BridgeChannel::read_message()
{
    startReading();
    const std::shared_ptr<State> state = state_;
    for (;;) {
        co_await state->wake.wait();
        if (state->inputFailure)
            std::rethrow_exception(state->inputFailure);
        if (!state->queue.empty()) {
            State::QueuedFrame next = std::move(state->queue.front());
            state->queue.pop_front();
            state->queuedBytes -= next.bodyBytes;
            co_return std::move(next.frame);
        }
        if (state->disconnected)
            co_return std::nullopt;
        state->wake.clear();
    }
}

asio::awaitable<void> BridgeChannel::wait_for_disconnect()
{
    startReading();
    const std::shared_ptr<State> state = state_;
    co_await state->ended.wait();
    if (state->inputFailure)
        std::rethrow_exception(state->inputFailure);
}

void BridgeChannel::close()
{
    if (state_->closed)
        return;
    state_->closed = true;
    state_->reader.stop();
    if (state_->started) {
        state_->pumpCancel.emit(asio::cancellation_type::terminal);
        return;
    }
    state_->disconnected = true;
    state_->wake.set();
    state_->ended.set();
}

bool BridgeChannel::disconnected() const
{
    return state_->disconnected;
}

std::size_t BridgeChannel::queuedFrames() const
{
    return state_->queue.size();
}

} // namespace bridge
