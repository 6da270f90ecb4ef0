#include "SenderPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace airplay_standin {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t number(const std::string& text)
{
    return static_cast<std::uint32_t>(std::stoul(text));
}

// One plane copied into rows of `pitch` bytes; the padding carries a value no picture row has
// there, so a reader that ignores the pitch shows it.
void copyPlane(const std::uint8_t* source, std::uint32_t width, std::uint32_t rows, std::uint32_t pitch,
               std::uint8_t* out)
{
    for (std::uint32_t row = 0; row < rows; ++row) {
        std::memcpy(out + std::size_t{row} * pitch, source + std::size_t{row} * width, width);
        std::memset(out + std::size_t{row} * pitch + width, 0xEE, pitch - width);
    }
}

class Player {
public:
    Player(const SenderScript& script, IAirServerCallback& callback, StopSignal& stop, PeerListeners& listeners)
        : s_(script), callback_(callback), stop_(stop), listeners_(listeners)
    {
    }

    void play()
    {
        for (const SenderStep& step : s_.steps) {
            if (stop_.raised())
                return;
            try {
                run(step);
            } catch (const std::exception& error) {
                const std::string line = "stand-in step " + step.verb + " skipped: " + error.what();
                callback_.log(3, line.c_str());
            }
        }
    }

private:
    const char* name() const { return s_.name.c_str(); }
    const char* device() const { return s_.deviceId.c_str(); }

    void run(const SenderStep& step)
    {
        const auto& w = step.words;
        if (step.verb == "connected")
            callback_.connected(name(), device());
        else if (step.verb == "disconnected")
            callback_.disconnected(name(), device());
        else if (step.verb == "log")
            callback_.log(std::stoi(w[0]), w[1].c_str());
        else if (step.verb == "video")
            video(w[0], number(w[1]), number(w[2]), number(w[3]), number(w[4]), 0, false);
        else if (step.verb == "videoloop")
            video(w[0], number(w[1]), number(w[2]), number(w[3]), number(w[4]), number(w[5]), true);
        else if (step.verb == "stream")
            video(w[0], number(w[1]), number(w[2]), 0, number(w[3]), kStreamLimitSeconds * number(w[3]), true, w[4]);
        else if (step.verb == "listen")
            listen(number(w[0]));
        else if (step.verb == "exit")
            std::_Exit(std::stoi(w[0]));
        else if (step.verb == "audio")
            audio(w[0], number(w[1]), static_cast<std::uint16_t>(number(w[2])), number(w[3]));
        else if (step.verb == "volume")
            callback_.volume(std::stof(w[0]), name(), device());
        else if (step.verb == "media")
            callback_.mediaUrl(w[2] == "-" ? nullptr : w[2].c_str(), std::stod(w[0]), std::stod(w[1]));
        else if (step.verb == "poll")
            poll(number(w[0]), number(w[1]), w[2]);
        else if (step.verb == "await")
            await(w[0], number(w[1]));
        else if (step.verb == "sleep")
            stop_.sleepFor(std::chrono::milliseconds(number(w[0])));
    }

    static constexpr std::uint32_t kStreamLimitSeconds = 120;

    void listen(std::uint32_t port)
    {
        std::string error;
        if (port == 0 || port > 65535 || !listeners_.listen(static_cast<std::uint16_t>(port), error))
            throw std::runtime_error("cannot listen: " + error);
    }

    // `count` pictures (0: each of the file once), cycling through the file; with `until`, only
    // until that file exists.
    void video(const std::string& file, std::uint32_t width, std::uint32_t height, std::uint32_t pad,
               std::uint32_t fps, std::uint32_t count, bool stamp, const std::string& until = {})
    {
        const std::vector<std::uint8_t> pictures = fileBytes(file);
        const std::uint32_t chromaWidth = (width + 1) / 2;
        const std::uint32_t chromaHeight = (height + 1) / 2;
        const std::size_t pictureBytes = std::size_t{width} * height + 2 * std::size_t{chromaWidth} * chromaHeight;
        const std::size_t inFile = pictures.size() / pictureBytes;
        if (inFile == 0)
            throw std::runtime_error("no whole picture in " + file);
        AirPlayVideoFrame frame{};
        frame.width = width;
        frame.height = height;
        frame.pitchY = width + pad;
        frame.pitchU = frame.pitchV = chromaWidth + pad / 2;
        frame.planeYBytes = frame.pitchY * height;
        frame.planeUBytes = frame.planeVBytes = frame.pitchU * chromaHeight;
        frame.totalBytes = frame.planeYBytes + frame.planeUBytes + frame.planeVBytes;
        std::vector<std::uint8_t> buffer(frame.totalBytes);
        frame.data = buffer.data();
        const auto interval = std::chrono::nanoseconds(1'000'000'000 / std::max<std::uint32_t>(fps, 1));
        const std::size_t total = count == 0 ? inFile : count;
        std::size_t laidOut = inFile; // the picture the buffer holds
        auto next = Clock::now();
        for (std::size_t i = 0; i < total; ++i) {
            if (!until.empty() && std::filesystem::exists(until))
                return;
            if (const std::size_t picture = i % inFile; picture != laidOut) {
                const std::uint8_t* y = pictures.data() + picture * pictureBytes;
                const std::uint8_t* u = y + std::size_t{width} * height;
                const std::uint8_t* v = u + std::size_t{chromaWidth} * chromaHeight;
                copyPlane(y, width, height, frame.pitchY, buffer.data());
                copyPlane(u, chromaWidth, chromaHeight, frame.pitchU, buffer.data() + frame.planeYBytes);
                copyPlane(v, chromaWidth, chromaHeight, frame.pitchV,
                          buffer.data() + frame.planeYBytes + frame.planeUBytes);
                laidOut = picture;
            }
            if (stamp && width >= 8) {
                const std::int64_t now =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
                std::memcpy(buffer.data(), &now, sizeof now);
            }
            callback_.videoFrame(&frame, name(), device());
            next += interval;
            if (!stop_.sleepUntil(next))
                return;
        }
    }

    void audio(const std::string& file, std::uint32_t rate, std::uint16_t channels, std::uint32_t chunkMs)
    {
        const std::vector<std::uint8_t> pcm = fileBytes(file);
        const std::size_t frameBytes = 2u * channels;
        const std::size_t chunk = std::max<std::size_t>(std::size_t{rate} * chunkMs / 1000, 1) * frameBytes;
        AirPlayAudioFrame frame{};
        frame.sampleRate = rate;
        frame.channels = channels;
        frame.bitsPerSample = 16;
        auto next = Clock::now();
        for (std::size_t at = 0; at + frameBytes <= pcm.size(); at += chunk) {
            const std::size_t bytes = std::min(chunk, (pcm.size() - at) / frameBytes * frameBytes);
            frame.byteCount = static_cast<std::uint32_t>(bytes);
            frame.data = pcm.data() + at;
            callback_.audioFrame(&frame, name(), device());
            next += std::chrono::microseconds(std::uint64_t{bytes / frameBytes} * 1'000'000 / rate);
            if (!stop_.sleepUntil(next))
                return;
        }
    }

    void poll(std::uint32_t count, std::uint32_t intervalMs, const std::string& file)
    {
        for (std::uint32_t i = 0; i < count; ++i) {
            double duration = -1, position = -1, rate = -1;
            callback_.playbackState(&duration, &position, &rate);
            std::ofstream(file, std::ios::app) << duration << ' ' << position << ' ' << rate << '\n';
            if (!stop_.sleepFor(std::chrono::milliseconds(intervalMs)))
                return;
        }
    }

    void await(const std::string& file, std::uint32_t limitMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (!std::filesystem::exists(file) && Clock::now() < deadline) {
            if (!stop_.sleepFor(std::chrono::milliseconds(5)))
                return;
        }
    }

    const SenderScript& s_;
    IAirServerCallback& callback_;
    StopSignal& stop_;
    PeerListeners& listeners_;
};

} // namespace

void StopSignal::raise()
{
    {
        std::lock_guard lock(mutex_);
        raised_ = true;
    }
    changed_.notify_all();
}

bool StopSignal::sleepFor(std::chrono::steady_clock::duration duration)
{
    return sleepUntil(Clock::now() + duration);
}

bool StopSignal::sleepUntil(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return !changed_.wait_until(lock, deadline, [this] { return raised_; });
}

bool StopSignal::raised() const
{
    std::lock_guard lock(mutex_);
    return raised_;
}

void playSender(const SenderScript& script, IAirServerCallback& callback, StopSignal& stop, PeerListeners& listeners)
{
    Player(script, callback, stop, listeners).play();
}

} // namespace airplay_standin
