// A stand-in for Tavrin.WirelessHost in the hub's tests: started by the hub with the real
// command line, it connects to the named pipe, plays the scenario named in
// TAVRIN_SIM_HOST_SCENARIO and writes what it saw to files in TAVRIN_SIM_HOST_DIR:
// "args.txt" (the parsed command line), "from_hub.txt" (one line per message from the hub).
// The mirror scenario sends the I420 frames of "frames.yuv", sized as "frames.size" says; the
// moving scenario sends them too and then goes on sending them round, one each 40 ms, so the
// picture keeps changing. The sender is named as "sender.name" says, "Alice iPhone" without it.
// With "airplay.listen" in the folder the host listens on its AirPlay port (--airplay-port) on
// every IPv4 address, as the real host does, and holds each sender's connection open, so the
// senders show in its connection table; "listening.txt" then says "listening <port>" or why not.
// With "airplay.await-sender" as well, it announces its sender only once a sender has connected
// there (10 s at most), as a phone connects before it mirrors. While "sender.hold" is in the
// folder (two minutes at most) it announces no sender, so a script can let the wired phones be
// numbered first.
#include "HubProtocol.h"
#include "sim/airplay/PeerListener.h"
#include "sim/wireless_host/I420Header.h"
#include "wireless/HubPipeChannel.h"

#include "platform/environment.h"
#include "platform/named_event.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "support/ProcessReaper.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::filesystem::path outputDirectory;
std::string senderName = "Alice iPhone";

struct Arguments {
    std::map<std::string, std::string> values;
    std::string get(const std::string& key) const
    {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    }
};

bool parseArguments(int argc, char** argv, Arguments& arguments)
{
    static const char* const kKeys[] = {"--pipe", "--stop-event", "--name", "--parent-pid", "--width", "--height",
                                        "--fps", "--mode", "--raop-port", "--airplay-port"};
    for (int i = 1; i < argc; ++i) {
        const std::string key = argv[i];
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys) || i + 1 >= argc)
            return false;
        arguments.values[key] = argv[++i];
    }
    for (const char* key : kKeys)
        if (!arguments.values.contains(key))
            return false;
    return true;
}

void writeArguments(int argc, char** argv, const Arguments& arguments)
{
    // One line per start, kept across starts, so a test can count how often the hub started a host.
    std::ofstream(outputDirectory / "starts.txt", std::ios::app) << "started pid=" << ::getpid() << '\n';
    std::ofstream out(outputDirectory / "args.txt");
    for (const auto& [key, value] : arguments.values)
        out << key << '=' << value << '\n';
    out << "argc=" << argc << '\n' << "argv0=" << argv[0] << '\n' << "cwd=" << std::filesystem::current_path().string()
        << '\n';
}

class Host {
public:
    Host(platform::pipe::PipeConnection& pipe, platform::event::NamedEvent& stopEvent, pid_t parent)
        : pipe_(pipe), stopEvent_(stopEvent), parent_(parent)
    {
    }

    bool send(HubMessageHeader header, const std::vector<std::uint8_t>& payload = {})
    {
        header.sequence = ++sequence_;
        header.payloadLength = static_cast<std::uint32_t>(payload.size());
        hub::PipeByteChannel channel(pipe_);
        return hub::writeMessage(channel, header, payload);
    }
    bool sendRaw(const HubMessageHeader& header)
    {
        hub::PipeByteChannel channel(pipe_);
        std::uint8_t bytes[hub::kHeaderSize];
        std::memcpy(bytes, &header, sizeof bytes);
        return hub::writeAll(channel, bytes);
    }
    bool sendText(HubMessageType type, const std::string& text)
    {
        return send(hub::makeHeader(type), std::vector<std::uint8_t>(text.begin(), text.end()));
    }

    // False when the hub stopped the host or its parent ended while "sender.hold" kept the sender
    // back.
    bool awaitSenderRelease()
    {
        const auto limit = std::chrono::steady_clock::now() + 120s;
        while (std::filesystem::exists(outputDirectory / "sender.hold")) {
            if (stopEvent_.wait(50ms) || ::getppid() != parent_)
                return false;
            if (std::chrono::steady_clock::now() >= limit) {
                sendText(HubMessageType::HostLog, "sender.hold still there after 120 s");
                break;
            }
        }
        return true;
    }

    // The host's wait loop: reads the hub's messages whenever a whole header waits, ends on the
    // stop event, the parent's end or a broken pipe. `tick` runs every pass.
    template <typename Tick>
    int waitLoop(Tick tick, bool honourStopEvent = true)
    {
        std::ofstream log(outputDirectory / "from_hub.txt", std::ios::app);
        for (;;) {
            if (honourStopEvent && stopEvent_.wait(10ms))
                return 0;
            if (!honourStopEvent)
                std::this_thread::sleep_for(10ms);
            if (::getppid() != parent_)
                return 3;
            while (pipe_.bytesWaiting() >= hub::kHeaderSize) {
                HubMessageHeader header;
                hub::PipeByteChannel channel(pipe_);
                if (!hub::readHeader(channel, header) || !hub::isAcceptableHeaderFromHub(header))
                    return 13;
                if (header.type == static_cast<std::uint16_t>(HubMessageType::PlaybackState))
                    log << "PlaybackState id=" << header.commandId << " duration=" << header.duration
                        << " position=" << header.position << " rate=" << header.rate << std::endl;
                else
                    log << "MediaStopRequest id=" << header.commandId << std::endl;
            }
            if (!tick())
                return 4;
        }
    }

private:
    platform::pipe::PipeConnection& pipe_;
    platform::event::NamedEvent& stopEvent_;
    pid_t parent_;
    std::uint64_t sequence_ = 0;
};

HubMessageHeader clientHeader(HubMessageType type, const char* id, const char* name)
{
    HubMessageHeader header = hub::makeHeader(type);
    hub::setText(header.deviceId, id);
    hub::setText(header.remoteName, name);
    return header;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The I420 frames of "frames.yuv", handed out one after another and round again.
class FrameRound {
public:
    FrameRound(std::uint32_t width, std::uint32_t height)
        : frames_(readFile(outputDirectory / "frames.yuv")),
          header_(tavrin::test::i420FrameHeader(width, height, "sender-1", senderName))
    {
    }
    std::size_t count() const { return header_.payloadLength == 0 ? 0 : frames_.size() / header_.payloadLength; }
    bool sendNext(Host& host)
    {
        if (count() == 0)
            return true;
        const std::size_t offset = (next_++ % count()) * header_.payloadLength;
        return host.send(header_, std::vector<std::uint8_t>(frames_.begin() + static_cast<std::ptrdiff_t>(offset),
                                                             frames_.begin() + static_cast<std::ptrdiff_t>(offset + header_.payloadLength)));
    }

private:
    std::vector<std::uint8_t> frames_;
    HubMessageHeader header_;
    std::size_t next_ = 0;
};

bool sendAudio(Host& host, std::uint16_t marker)
{
    HubMessageHeader header = clientHeader(HubMessageType::AudioFrame, "sender-1", senderName.c_str());
    header.sampleRate = 48000;
    header.channels = 2;
    header.bitsPerSample = 16;
    std::vector<std::uint8_t> pcm(480 * 4);
    for (std::size_t i = 0; i < pcm.size(); i += 2) {
        pcm[i] = static_cast<std::uint8_t>(marker);
        pcm[i + 1] = static_cast<std::uint8_t>(marker >> 8);
    }
    return host.send(header, pcm);
}

HubMessageHeader mediaHeader(HubMessageType type, std::uint64_t id)
{
    HubMessageHeader header = hub::makeHeader(type);
    header.commandId = id;
    return header;
}

bool sendMediaScript(Host& host, std::uint64_t base)
{
    HubMessageHeader play = mediaHeader(HubMessageType::MediaPlay, base + 1);
    play.volume = 0.5;
    play.position = 2.0;
    play.duration = 120.0;
    const std::string url = "http://127.0.0.1:8080/movie.mp4";
    HubMessageHeader muted = mediaHeader(HubMessageType::MediaVolume, base + 2);
    muted.volume = 0.3;
    muted.flags = std::uint32_t{Media} | MuteSpecified | Muted;
    HubMessageHeader streamVolume = mediaHeader(HubMessageType::MediaVolume, base + 50); // its own counter
    streamVolume.volume = 0.25;
    streamVolume.flags = Stream;
    hub::setText(streamVolume.deviceId, "sender-1");
    HubMessageHeader volume = mediaHeader(HubMessageType::MediaVolume, base + 3);
    volume.volume = 0.4;
    volume.flags = Media;
    HubMessageHeader pause = mediaHeader(HubMessageType::MediaPause, base + 4);
    pause.position = 5.0;
    HubMessageHeader seek = mediaHeader(HubMessageType::MediaSeek, base + 5);
    seek.position = 30.0;
    return host.send(play, std::vector<std::uint8_t>(url.begin(), url.end())) && host.send(muted)
        && host.send(streamVolume) && host.send(volume) && host.send(pause) && host.send(seek);
}

// A process that connects before the host does; it ends once the hub has turned it away.
pid_t startImpostor(const std::string& pipeName)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    platform::pipe::PipeConnection connection;
    if (platform::pipe::connect(pipeName, connection) != 0)
        ::_exit(1);
    std::ofstream(outputDirectory / "impostor.txt") << ::getpid() << '\n';
    char byte;
    ::_exit(connection.read(&byte, 1) == 0 ? 0 : 2);
}

void listenForSenders(airplay_standin::PeerListeners& senders, const std::string& portText)
{
    std::ofstream out(outputDirectory / "listening.txt");
    const unsigned long port = std::strtoul(portText.c_str(), nullptr, 10);
    std::string error = "not a port: " + portText;
    if (port != 0 && port <= 65535 && senders.listen(static_cast<std::uint16_t>(port), error))
        out << "listening " << port << '\n';
    else
        out << "failed " << error << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    outputDirectory = platform::env::get("TAVRIN_SIM_HOST_DIR").value_or(".");
    const std::string scenario = platform::env::get("TAVRIN_SIM_HOST_SCENARIO").value_or("mirror");
    if (std::ifstream nameFile(outputDirectory / "sender.name"); nameFile)
        std::getline(nameFile, senderName);
    if (!parseArguments(argc, argv, arguments))
        return 2;
    writeArguments(argc, argv, arguments);
    airplay_standin::PeerListeners senders;
    if (std::filesystem::exists(outputDirectory / "airplay.listen"))
        listenForSenders(senders, arguments.get("--airplay-port"));

    platform::event::NamedEvent stopEvent;
    if (platform::event::NamedEvent::open(arguments.get("--stop-event"), stopEvent) != 0)
        return 5;
    if (scenario == "impostor") {
        // The impostor ends by itself once the hub has turned it away; a hub that never does is
        // what the test then reports, not a host that hangs.
        const pid_t impostor = startImpostor(arguments.get("--pipe"));
        auto child = platform::process::adopt(impostor);
        if (child && child->wait(std::chrono::seconds(10)).outcome == platform::process::WaitResult::Outcome::TimedOut)
            std::fprintf(stderr, "the impostor was not turned away within 10 s\n");
        tavrin::test::endChild(impostor);
    }
    platform::pipe::PipeConnection pipe;
    if (platform::pipe::connect(arguments.get("--pipe"), pipe) != 0)
        return 6;
    const auto parent = static_cast<pid_t>(std::stoul(arguments.get("--parent-pid")));
    Host host(pipe, stopEvent, parent);
    const std::uint64_t base = std::uint64_t{1000} << 16;

    host.sendText(HubMessageType::HostLog, "host starting mode=combined");
    if (!host.send(hub::makeHeader(HubMessageType::Ready)))
        return 7;
    if (scenario == "exit")
        return 0;
    if (scenario == "ignore-stop") {
        ::signal(SIGTERM, SIG_IGN);
        return host.waitLoop([] { return true; }, false);
    }
    if (scenario == "largest") {
        // The largest payload the hub reads, for a sender it does not know (dropped), then a
        // message that shows the connection went on.
        host.send(clientHeader(HubMessageType::VideoFrame, "unknown", ""), std::vector<std::uint8_t>(67108864, 1));
        host.send(clientHeader(HubMessageType::ClientConnected, "after-largest", "Big"));
        return host.waitLoop([] { return true; });
    }
    if (std::filesystem::exists(outputDirectory / "airplay.await-sender") && !senders.awaitConnection(10s))
        host.sendText(HubMessageType::HostLog, "no sender connected to the AirPlay port within 10 s");
    if (!host.awaitSenderRelease())
        return 0;
    host.send(clientHeader(HubMessageType::ClientConnected, "sender-1", senderName.c_str()));
    if (scenario == "bad-version" || scenario == "bad-magic" || scenario == "oversized") {
        HubMessageHeader bad = hub::makeHeader(HubMessageType::HostLog);
        if (scenario == "bad-version")
            bad.version = 7;
        else if (scenario == "bad-magic")
            bad.magic = 0x50414D48;
        else
            bad.payloadLength = 67108865;
        host.sendRaw(bad);
        return host.waitLoop([] { return true; });
    }
    if (scenario == "mirror" || scenario == "moving") {
        HubMessageHeader metadata = clientHeader(HubMessageType::DeviceMetadata, "sender-1", "");
        hub::setText(metadata.model, "iPhone15,2");
        hub::setText(metadata.osVersion, "17.4");
        host.send(metadata);
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::ifstream(outputDirectory / "frames.size") >> width >> height;
        FrameRound frames(width, height);
        for (std::size_t index = 0; index < frames.count(); ++index) {
            if (!frames.sendNext(host))
                return 8;
        }
        if (!sendMediaScript(host, base))
            return 9;
        host.sendText(HubMessageType::HostLog, "host scripted sequence sent");
        std::uint16_t marker = 0;
        const bool moving = scenario == "moving";
        return host.waitLoop([&] {
            // A tick is about 10 ms: a frame each fourth.
            if (moving && marker % 4 == 0 && !frames.sendNext(host))
                return false;
            return sendAudio(host, ++marker);
        });
    }
    return host.waitLoop([] { return true; });
}
