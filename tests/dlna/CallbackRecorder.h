#pragma once
// The renderer's controller callbacks as a record a test reads: every call as a line ("play
// <url> <duration> <start> <volume> <muted>", "stop", "seek <position>", ...) and, when asked, the
// renderer's log lines; the renderer's threads add to both under the one lock.
#include "RendererControllerCallbacks.h"

#include <fmt/format.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dlna_test {

struct CallbackRecorder {
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<std::string> lines;

    void add(std::string call)
    {
        std::lock_guard guard(lock);
        calls.push_back(std::move(call));
    }

    std::vector<std::string> takeCalls()
    {
        std::lock_guard guard(lock);
        return std::exchange(calls, {});
    }

    std::string logText()
    {
        std::lock_guard guard(lock);
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        return text;
    }

    // Only the renderer's log lines, which the renderer then writes nowhere else.
    wireless_host::RendererControllerCallbacks logOnly()
    {
        wireless_host::RendererControllerCallbacks c;
        c.log = [this](std::string_view line) {
            std::lock_guard guard(lock);
            lines.emplace_back(line);
        };
        return c;
    }

    // Every media call; with `withLog`, the log lines too.
    wireless_host::RendererControllerCallbacks callbacks(bool withLog = false)
    {
        wireless_host::RendererControllerCallbacks c = withLog ? logOnly() : wireless_host::RendererControllerCallbacks{};
        c.play = [this](std::string_view url, double duration, double start, double volume, bool muted) {
            add(fmt::format("play {} {} {} {} {}", url, duration, start, volume, muted));
            return true;
        };
        c.stop = [this] { add("stop"); };
        c.pause = [this] { add("pause"); };
        c.resume = [this] { add("resume"); };
        c.seek = [this](double position) { add(fmt::format("seek {}", position)); };
        c.setVolume = [this](double volume) { add(fmt::format("volume {}", volume)); };
        c.setMute = [this](bool muted, double volume) { add(fmt::format("mute {} {}", muted, volume)); };
        return c;
    }
};

} // namespace dlna_test
