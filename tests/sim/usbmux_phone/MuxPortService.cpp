#include "sim/usbmux_phone/MuxPortService.h"

namespace tavrin::sim {
namespace {

class EchoService final : public MuxPortService {
public:
    MuxServiceOutput received(std::span<const std::uint8_t> bytes) override { return {{bytes.begin(), bytes.end()}}; }
};

class SinkService final : public MuxPortService {
public:
    MuxServiceOutput received(std::span<const std::uint8_t>) override { return {}; }
};

class SourceService final : public MuxPortService {
public:
    explicit SourceService(std::size_t count) : count_(count) {}
    MuxServiceOutput opened() override
    {
        MuxServiceOutput output;
        output.bytes.resize(count_);
        for (std::size_t i = 0; i < count_; ++i)
            output.bytes[i] = sourcePatternByte(i);
        return output;
    }
    MuxServiceOutput received(std::span<const std::uint8_t>) override { return {}; }

private:
    std::size_t count_;
};

} // namespace

std::uint8_t sourcePatternByte(std::size_t index)
{
    return static_cast<std::uint8_t>(index * 7 + 3);
}

MuxServiceFactory echoService()
{
    return [] { return std::make_unique<EchoService>(); };
}

MuxServiceFactory sinkService()
{
    return [] { return std::make_unique<SinkService>(); };
}

MuxServiceFactory sourceService(std::size_t count)
{
    return [count] { return std::make_unique<SourceService>(count); };
}

} // namespace tavrin::sim
