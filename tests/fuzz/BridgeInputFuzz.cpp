// Hostile standard input: any bytes, cut into reads of any size, go through the bridge's reader,
// pump and frame checks, and then through every frame decoder. Bad input only ends the input
// with a failure; nothing crashes, hangs or leaks.
#include "async/Cancellation.h"
#include "channel/BridgeChannel.h"
#include "protocol/BridgeInputFrames.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The bytes of one run, handed out in reads no larger than `chunk`, then the end of input.
class MemoryInput final : public bridge::InputSource {
public:
    MemoryInput(std::string bytes, std::size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
    long read(void* buffer, std::size_t size) override
    {
        std::lock_guard lock(mutex_);
        const std::size_t count = std::min({size, chunk_, bytes_.size() - offset_});
        std::memcpy(buffer, bytes_.data() + offset_, count);
        offset_ += count;
        return static_cast<long>(count);
    }

private:
    std::mutex mutex_;
    std::string bytes_;
    std::size_t offset_ = 0;
    std::size_t chunk_;
};

class DiscardedOutput final : public bridge::OutputSink {
public:
    void write(std::string_view) override {}
};

void decodeEveryWay(const nlohmann::json& frame)
{
    const auto attempt = [&](auto decode) {
        try {
            decode(frame);
        } catch (const bridge::FrameRejected&) {
        }
    };
    attempt([](const nlohmann::json& body) { bridge::decodeTouchBatch(body); });
    attempt([](const nlohmann::json& body) { bridge::decodeKeyboardBatch(body); });
    attempt([](const nlohmann::json& body) { bridge::decodeButtonEvent(body); });
    attempt([](const nlohmann::json& body) { bridge::decodePasteText(body); });
    bridge::generationApplies(frame, 1);
    bridge::generationText(frame);
    bridge::frameKind(frame);
}

asio::awaitable<void> consume(bridge::BridgeChannel& channel)
{
    for (;;) {
        auto frame = co_await channel.read_message();
        if (!frame)
            co_return;
        decodeEveryWay(*frame);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    auto input = std::make_shared<MemoryInput>(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), chunk);
    DiscardedOutput output;
    bridge::BridgeLimits limits;
    limits.maxQueuedFrames = 8;
    limits.maxQueuedBodyBytes = 4096;
    asio::io_context loop;
    {
        bridge::BridgeChannel channel(loop.get_executor(), input, output, limits);
        asio::co_spawn(loop, consume(channel), [](std::exception_ptr) {});
        loop.run();
    }
    return 0;
}
