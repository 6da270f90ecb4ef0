#include "PreviewTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <thread>

namespace tavrin::test {

bool Screenshot::dark(std::uint32_t x, std::uint32_t y) const
{
    const Pixel& p = at(x, y);
    return p[0] < 8 && p[1] < 8 && p[2] < 8;
}

std::pair<int, int> Screenshot::litColumns(std::uint32_t y) const
{
    int first = -1;
    int last = -1;
    for (std::uint32_t x = 0; x < width; ++x) {
        if (!dark(x, y)) {
            if (first < 0)
                first = int(x);
            last = int(x);
        }
    }
    return {first, last};
}

std::pair<int, int> Screenshot::litRows(std::uint32_t x) const
{
    int first = -1;
    int last = -1;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (!dark(x, y)) {
            if (first < 0)
                first = int(y);
            last = int(y);
        }
    }
    return {first, last};
}

TestWindow::TestWindow(_XDisplay* display, std::uint32_t width, std::uint32_t height, bool argb, int x)
    : display_(display), x_(x), width_(width), height_(height)
{
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    unsigned long mask = CWBackPixel | CWBorderPixel;
    Visual* visual = CopyFromParent;
    int depth = CopyFromParent;
    if (argb) {
        XVisualInfo info{};
        if (XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info) != 0) {
            visual = info.visual;
            depth = 32;
            colormap_ = XCreateColormap(display, root, visual, AllocNone);
            attributes.colormap = colormap_;
            mask |= CWColormap;
        }
    }
    window_ = XCreateWindow(display, root, x, 0, width, height, 0, depth, InputOutput, visual, mask, &attributes);
    XSelectInput(display, window_, StructureNotifyMask);
    XMapWindow(display, window_);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify || event.xmap.window != window_);
}

TestWindow::~TestWindow()
{
    destroy();
    if (colormap_ != 0)
        XFreeColormap(display_, colormap_);
}

void TestWindow::destroy()
{
    if (window_ == 0)
        return;
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    window_ = 0;
}

void TestWindow::resize(std::uint32_t width, std::uint32_t height)
{
    width_ = width;
    height_ = height;
    XResizeWindow(display_, window_, width, height);
    XSync(display_, False);
}

void TestWindow::setProperty(const char* name)
{
    const Atom atom = XInternAtom(display_, name, False);
    const unsigned long value = 1;
    XChangeProperty(display_, window_, atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display_, False);
}

void TestWindow::removeProperty(const char* name)
{
    XDeleteProperty(display_, window_, XInternAtom(display_, name, False));
    XSync(display_, False);
}

Screenshot TestWindow::capture()
{
    XSync(display_, False);
    Screenshot shot;
    // The root window holds what the screen shows at the window's place.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_, 0, width_, height_, AllPlanes, ZPixmap);
    if (image == nullptr)
        return shot;
    shot.width = width_;
    shot.height = height_;
    shot.pixels.resize(std::size_t(width_) * height_);
    for (std::uint32_t y = 0; y < height_; ++y) {
        for (std::uint32_t x = 0; x < width_; ++x) {
            const unsigned long value = XGetPixel(image, int(x), int(y));
            shot.pixels[std::size_t(y) * width_ + x] = {int((value >> 16) & 0xFF), int((value >> 8) & 0xFF),
                                                        int(value & 0xFF)};
        }
    }
    XDestroyImage(image);
    return shot;
}

Screenshot TestWindow::captureWhen(const std::function<bool(const Screenshot&)>& done)
{
    // Long enough for a software renderer on a machine busy with other work; a shot that shows
    // what was waited for ends the wait at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Screenshot shot = capture();
    while (!done(shot) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shot = capture();
    }
    return shot;
}

media::DecodedFrame solidFrame(std::uint32_t width, std::uint32_t height, std::uint8_t y, std::uint8_t cb,
                               std::uint8_t cr, std::int64_t timestamp, bool marker)
{
    media::DecodedFrame frame;
    frame.width = width;
    frame.height = height;
    const std::uint32_t stride = width + (width & 1u);
    frame.stride = static_cast<std::int32_t>(stride);
    frame.timestamp = timestamp;
    frame.color.range = media::ColorRange::Full;
    frame.color.matrix = media::YcbcrMatrix::Bt709;
    frame.color.primaries = media::ColorPrimaries::Bt709;
    frame.color.transfer = media::TransferFunction::Bt709;
    const std::size_t chromaRows = (height + 1) / 2;
    frame.bytes.assign(std::size_t(stride) * height, y);
    frame.bytes.resize(std::size_t(stride) * (height + chromaRows));
    for (std::size_t row = 0; row < chromaRows; ++row) {
        std::uint8_t* line = frame.bytes.data() + std::size_t(stride) * (height + row);
        for (std::uint32_t x = 0; x + 1 < stride; x += 2) {
            line[x] = cb;
            line[x + 1] = cr;
        }
    }
    if (marker) {
        // A red quarter-size block at the top left: which corner it lands in shows the turn.
        const std::uint32_t blockWidth = width / 4 & ~1u;
        const std::uint32_t blockHeight = height / 4 & ~1u;
        for (std::uint32_t row = 0; row < blockHeight; ++row)
            for (std::uint32_t x = 0; x < blockWidth; ++x)
                frame.bytes[std::size_t(row) * stride + x] = 76;
        for (std::uint32_t row = 0; row < blockHeight / 2; ++row) {
            std::uint8_t* line = frame.bytes.data() + std::size_t(stride) * (height + row);
            for (std::uint32_t x = 0; x < blockWidth; x += 2) {
                line[x] = 85;
                line[x + 1] = 255;
            }
        }
    }
    return frame;
}

void FrameFeed::publish(media::DecodedFrame frame)
{
    auto shared = std::make_shared<const media::DecodedFrame>(std::move(frame));
    std::lock_guard lock(mutex_);
    latest_ = std::move(shared);
}

void FrameFeed::withdraw()
{
    std::lock_guard lock(mutex_);
    latest_.reset();
}

std::shared_ptr<const media::DecodedFrame> FrameFeed::latest()
{
    std::lock_guard lock(mutex_);
    return latest_;
}

std::function<std::shared_ptr<const media::DecodedFrame>()> FrameFeed::source()
{
    return [this] { return latest(); };
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace tavrin::test

// Mesa's software surface drops the error reply of a request on a window that the test has just
// destroyed; that allocation belongs to the driver's libxcb calls, not to the preview.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libxcb.so\n";
}

// Mesa's software driver guards what its drawing threads share with its own futex locks, which
// the race detector cannot see; races it reports inside the driver are not the preview's.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\ndeadlock:swrast_dri.so\n";
}
