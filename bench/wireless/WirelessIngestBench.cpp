// How fast the hub takes in I420 frames from the host and publishes them as NV12, and how long a
// frame takes from its last byte on the pipe to the sender's latest frame.
#include "HubProtocol.h"
#include "wireless/HubPipeChannel.h"
#include "wireless/WirelessClientStream.h"
#include "wireless/WirelessReceiverHub.h"

#include "platform/environment.h"
#include "platform/named_pipe.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

HubMessageHeader frameHeader(std::uint32_t w, std::uint32_t h)
{
    HubMessageHeader header = hub::makeHeader(HubMessageType::VideoFrame);
    hub::setText(header.deviceId, "bench");
    header.width = w;
    header.height = h;
    header.pitchY = w;
    header.pitchU = header.pitchV = w / 2;
    header.planeYBytes = w * h;
    header.planeUBytes = header.planeVBytes = (w / 2) * (h / 2);
    header.payloadLength = header.planeYBytes + 2 * header.planeUBytes;
    return header;
}

std::shared_ptr<capture::WirelessClientStream> connectedSender(capture::WirelessReceiverHub& hub)
{
    HubMessageHeader connected = hub::makeHeader(HubMessageType::ClientConnected);
    hub::setText(connected.deviceId, "bench");
    hub.dispatchMessage(connected, {});
    return hub.findClient(connected);
}

void BM_IngestAndConvertI420(benchmark::State& state)
{
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    capture::WirelessReceiverHub hub;
    connectedSender(hub);
    const HubMessageHeader header = frameHeader(w, h);
    std::vector<std::uint8_t> payload(header.payloadLength, 0x80);
    for (auto _ : state)
        hub.dispatchMessage(header, payload);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(payload.size()));
}
BENCHMARK(BM_IngestAndConvertI420)->Args({1920, 1080})->Args({2880, 2880})->Unit(benchmark::kMillisecond);

// The hub's reading path over a real named pipe: header, payload, dispatch.
class PipeFixture {
public:
    PipeFixture()
    {
        platform::env::set("XDG_RUNTIME_DIR", std::filesystem::temp_directory_path().string());
        const std::string name = "\\\\.\\pipe\\tavrin-bench-" + std::to_string(::getpid());
        platform::pipe::PipeServerOptions options;
        options.inputBufferBytes = 8388608;
        platform::pipe::PipeServer::create(name, options, server);
        platform::pipe::connect(name, writer);
        server.waitForClient(reader);
    }

    platform::pipe::PipeServer server;
    platform::pipe::PipeConnection writer;
    platform::pipe::PipeConnection reader;
};

void BM_PipeLastByteToLatestFrame(benchmark::State& state)
{
    const auto w = static_cast<std::uint32_t>(state.range(0));
    const auto h = static_cast<std::uint32_t>(state.range(1));
    PipeFixture pipe;
    capture::WirelessReceiverHub hub;
    const auto sender = connectedSender(hub);
    std::jthread readerThread([&](std::stop_token stop) {
        hub::PipeByteChannel channel(pipe.reader);
        std::vector<std::uint8_t> payload;
        while (!stop.stop_requested()) {
            HubMessageHeader header;
            if (!hub::readHeader(channel, header))
                return;
            payload.resize(header.payloadLength);
            if (!hub::readExact(channel, payload))
                return;
            hub.dispatchMessage(header, payload);
        }
    });
    const HubMessageHeader header = frameHeader(w, h);
    const std::vector<std::uint8_t> payload(header.payloadLength, 0x40);
    hub::PipeByteChannel channel(pipe.writer);
    std::uint64_t published = 0;
    for (auto _ : state) {
        hub::writeMessage(channel, header, payload);
        const auto lastByte = std::chrono::steady_clock::now();
        ++published;
        while (sender->status().videoFrames < published)
            std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - lastByte).count());
    }
    pipe.writer.cancel();
    pipe.reader.cancel();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PipeLastByteToLatestFrame)->Args({1920, 1080})->Args({2880, 2880})->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
