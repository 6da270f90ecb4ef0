/*
 * Lets tests drive output switching without a real display or graphics device. A test changes the
 * monitors while the code under test asks about them, and it queues result codes for the swap
 * chain and then reads back the order of the steps taken. The window gives fixed answers, so the
 * variation comes from the other two.
 */
#pragma once
// Monitors and a window that a test sets by hand, and a swap chain whose steps answer what the
// test asks, for the output switching rules.
#include "media/PreviewOutputController.h"
#include "platform/display_outputs.h"
#include "platform/preview_window.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin::test {

// May be changed from the test while another thread asks: the colour map is under the mutex and
// the single values are atomic. Each setter is separate, so a reader can see a new monitor before
// its new colour.
class FakeMonitors final : public platform::DisplayOutputs {
public:
    void place(std::uint64_t monitor) { monitor_ = monitor; }
    void setColor(std::uint64_t monitor, platform::AdvancedColor color)
    {
        std::lock_guard lock(mutex_);
        colors_[monitor] = color;
    }
    // Makes isCurrent answer false until renew is called, which always succeeds here.
    void replaceOutputs() { current_ = false; }
    int probes() const { return probes_; }

    std::uint64_t monitorFromWindow(platform::PreviewWindow&) override { return monitor_; }
    bool isCurrent() override { return current_; }
    bool renew() override
    {
        current_ = true;
        return true;
    }
    // Counts every question, also those about a monitor without a colour, which answer Unknown. A
    // test can compare probes before and after to see whether the colour was asked for again.
    platform::AdvancedColor advancedColor(platform::PreviewWindow&, std::uint64_t monitor) override
    {
        ++probes_;
        std::lock_guard lock(mutex_);
        const auto found = colors_.find(monitor);
        return found == colors_.end() ? platform::AdvancedColor::Unknown : found->second;
    }

private:
    std::mutex mutex_;
    std::map<std::uint64_t, platform::AdvancedColor> colors_;
    std::atomic<std::uint64_t> monitor_{1};
    std::atomic<bool> current_{true};
    std::atomic<int> probes_{0};
};

// Monitors that outlive the renderer holding them: the renderer owns this forwarding copy.
class SharedMonitors final : public platform::DisplayOutputs {
public:
    explicit SharedMonitors(FakeMonitors& monitors) : monitors_(monitors) {}
    std::uint64_t monitorFromWindow(platform::PreviewWindow& window) override
    {
        return monitors_.monitorFromWindow(window);
    }
    bool isCurrent() override { return monitors_.isCurrent(); }
    bool renew() override { return monitors_.renew(); }
    platform::AdvancedColor advancedColor(platform::PreviewWindow& window, std::uint64_t monitor) override
    {
        return monitors_.advancedColor(window, monitor);
    }

private:
    FakeMonitors& monitors_;
};

// An existing, visible window of 100 by 100. Its own monitor is fixed at 1, so FakeMonitors::place
// changes only the answer of monitorFromWindow.
class FakeWindow final : public platform::PreviewWindow {
public:
    platform::WindowHandle handle() const override { return 1; }
    bool exists() override { return true; }
    std::optional<platform::WindowSize> clientSize() override { return platform::WindowSize{100, 100}; }
    bool viewable() override { return true; }
    bool maximised() override { return false; }
    bool hasProperty(std::string_view) override { return false; }
    platform::WindowStyles styles() override { return {}; }
    std::uint64_t monitor() override { return 1; }
    void setOpacity(float) override {}
};

// Each step answers the next queued result for it, or success when none is queued.
class FakeSwapChain final : public media::PreviewSwapChain {
public:
    // Results are used up from the front, one per call. The queues and the step list have no lock,
    // so they must not be touched while another thread drives the swap chain.
    std::deque<std::uint32_t> resizeResults;
    std::deque<std::uint32_t> colorResults;
    std::deque<std::uint32_t> targetResults;
    std::vector<std::string> steps;

    void releaseTargets() override { steps.push_back("release"); }
    // The step is recorded before the result is chosen, so a failed attempt appears in steps as
    // well. The name shows which format was asked for.
    std::uint32_t resizeBuffers(bool halfFloat) override
    {
        steps.push_back(halfFloat ? "resize_fp16" : "resize_bgra8");
        return next(resizeResults);
    }
    std::uint32_t setColorSpace(bool scrgb) override
    {
        steps.push_back(scrgb ? "color_scrgb" : "color_srgb");
        return next(colorResults);
    }
    std::uint32_t recreateTarget() override
    {
        steps.push_back("target");
        return next(targetResults);
    }

private:
    // Zero stands for success. With 5 queued, the first call returns 5 and the second 0, so one
    // failure followed by recovery needs a single entry.
    static std::uint32_t next(std::deque<std::uint32_t>& queue)
    {
        if (queue.empty())
            return 0;
        const std::uint32_t result = queue.front();
        queue.pop_front();
        return result;
    }
};

} // namespace tavrin::test
