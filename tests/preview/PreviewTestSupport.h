#pragma once
// Windows, frames and screenshots for the preview tests.
#include "PrivateXServer.h"

#include "media/DecodedFrame.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrin::test {

using Pixel = std::array<int, 3>; // red, green, blue

struct Screenshot {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Pixel> pixels;

    const Pixel& at(std::uint32_t x, std::uint32_t y) const { return pixels[std::size_t(y) * width + x]; }
    bool dark(std::uint32_t x, std::uint32_t y) const;
    // First and last column of row y that is not black; -1 each when the row is all black.
    std::pair<int, int> litColumns(std::uint32_t y) const;
    std::pair<int, int> litRows(std::uint32_t x) const;
};

// A mapped top-level window on the private server. `argb` gives it a 32-bit visual that a
// compositing desktop would blend.
class TestWindow {
public:
    TestWindow(_XDisplay* display, std::uint32_t width, std::uint32_t height, bool argb = false, int x = 0);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    std::uintptr_t handle() const { return window_; }
    void resize(std::uint32_t width, std::uint32_t height);
    void setProperty(const char* name);
    void removeProperty(const char* name);
    void destroy();
    Screenshot capture();
    // Screenshots until `done` holds or two seconds passed; returns the last one.
    Screenshot captureWhen(const std::function<bool(const Screenshot&)>& done);

private:
    _XDisplay* display_;
    unsigned long window_ = 0;
    unsigned long colormap_ = 0;
    int x_;
    std::uint32_t width_;
    std::uint32_t height_;
};

// NV12 picture of one colour, with a marker block in its top-left corner.
media::DecodedFrame solidFrame(std::uint32_t width, std::uint32_t height, std::uint8_t y, std::uint8_t cb,
                               std::uint8_t cr, std::int64_t timestamp, bool marker = false);

// The frame source a session would give: the newest frame, replaced at any time.
class FrameFeed {
public:
    void publish(media::DecodedFrame frame);
    void withdraw();
    std::shared_ptr<const media::DecodedFrame> latest();
    std::function<std::shared_ptr<const media::DecodedFrame>()> source();

private:
    std::mutex mutex_;
    std::shared_ptr<const media::DecodedFrame> latest_;
};

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(3));

} // namespace tavrin::test
