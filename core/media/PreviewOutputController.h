#pragma once
// Keeps a preview's output matched to its monitor and its content: 8-bit sRGB, or half-float
// scRGB while HDR content is shown on an HDR monitor and the host allows it. Only the render
// thread probes, updates and switches; the host writes the preference and reads the state word.
#include "media/DecodedFrame.h"
#include "media/PreviewResultCodes.h"
#include "platform/display_outputs.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace media {

struct PreviewOutputStatus {
    std::uint8_t monitorAdvancedColor = 0;
    std::uint8_t sourceKnown = 0;
    std::uint8_t sourceHdr = 0;
    std::uint8_t hdrOutputActive = 0;
    std::uint8_t hdrEndToEnd = 0;
    std::uint8_t colorOutputPreference = 0;
};
static_assert(sizeof(PreviewOutputStatus) == 6);

// The swap chain steps a switch is made of, each answering a result word.
class PreviewSwapChain {
public:
    virtual ~PreviewSwapChain() = default;
    virtual void releaseTargets() = 0;
    virtual std::uint32_t resizeBuffers(bool halfFloat) = 0;
    virtual std::uint32_t setColorSpace(bool scrgb) = 0;
    virtual std::uint32_t recreateTarget() = 0;
};

enum class OutputColorSpace : std::uint8_t { Unknown = 0, Srgb = 1, Scrgb = 2 };

struct PreviewOutputState {
    bool halfFloat = false;
    OutputColorSpace colorSpace = OutputColorSpace::Unknown;
    bool targetValid = false;
    bool requestedHdr = false;
    std::uint64_t requestedGeneration = 0;
    std::uint64_t appliedGeneration = 0;
    std::uint64_t outputGenerationSeen = 0;
    PreviewOutputFailure failure = PreviewOutputFailure::None;
    std::uint32_t retryCount = 0;
    std::int64_t retryAtMs = 0;
    bool unsupportedLatch = false;
};

struct OutputSwitchResult {
    bool switched = false;
    bool resized = false;
    bool deviceLost = false;
    PreviewOutputFailure failure = PreviewOutputFailure::None;
};

class PreviewOutputController {
public:
    // rebuild: rebuilds the device (it throws on failure) and leaves the output SDR in step.
    PreviewOutputController(platform::DisplayOutputs& outputs, PreviewSwapChain& swapChain,
                            std::function<void()> rebuild, std::function<void()> forgetColorSignature,
                            std::function<void()> requestRedraw);

    // Host threads.
    void setColorOutput(std::uint8_t preference);
    PreviewOutputStatus outputStatus() const;
    std::uint8_t colorOutputPreference() const;

    // Render thread.
    void probeAtCreation(platform::PreviewWindow& window, std::int64_t nowNs);
    void resetAfterCreation(); // SDR in step, target valid
    bool updateOutput(platform::PreviewWindow& window, const DecodedFrame& frame, std::int64_t nowNs);
    OutputSwitchResult switchOutput(std::int64_t nowMs);
    void markDeviceLost();
    void markReleased(); // device objects gone: unknown colour space, target invalid
    void setSourceRange(std::uint32_t range); // 0 none, 1 SDR, 2 HDR
    bool hdrOutputActive() const;
    bool monitorIsHdr() const;
    const PreviewOutputState& state() const { return output_; }
    void setTargetValid(bool valid) { output_.targetValid = valid; }

private:
    void replaceBits(std::uint32_t mask, std::uint32_t value);
    void refreshHdrActiveBit();
    std::uint64_t monitorGeneration() const { return monitorGeneration_; }

    platform::DisplayOutputs& outputs_;
    PreviewSwapChain& swapChain_;
    std::function<void()> rebuild_;
    std::function<void()> forgetColorSignature_;
    std::function<void()> requestRedraw_;

    std::atomic<std::uint32_t> stateWord_{0};
    std::atomic<std::uint64_t> outputGeneration_{0};

    // Monitor probe state.
    std::uint64_t probedMonitor_ = 0;
    platform::AdvancedColor lastKnown_ = platform::AdvancedColor::Sdr;
    std::uint64_t lastKnownMonitor_ = 0;
    bool refreshMarker_ = false;
    std::uint64_t monitorGeneration_ = 0;
    std::int64_t nextProbeNs_ = 0;

    PreviewOutputState output_;
};

} // namespace media
