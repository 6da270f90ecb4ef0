/*
 * Chooses between HDR output (half-float scRGB) and SDR output (8-bit sRGB) for a preview and
 * moves the swap chain to the chosen one. For each frame, updateOutput probes the monitor when
 * due, derives the wanted output and compares it with the recorded one; on a difference
 * switchOutput does the work and records how far it got. Generation counters tell an output
 * applied under old conditions from a current one. Failures end in a timed retry, a latch that
 * holds until conditions change, or a rebuild. Status getters read one atomic word, whose fields
 * are replaced separately.
 */
#include "media/PreviewOutputController.h"

#include "log/DiagnosticLog.h"

#include <fmt/format.h>

#include <algorithm>

namespace media {
namespace {

// Layout of the state word: bits 0-1 hold the monitor's answer, bits 2-3 the source (0 unknown, 1
// SDR, 2 HDR), bit 4 says HDR output is active, and bits 5-6 hold the colour preference.
constexpr std::uint32_t monitorMask = 0x3u;
constexpr std::uint32_t sourceMask = 0xCu;
constexpr std::uint32_t hdrActiveBit = 0x10u;
constexpr std::uint32_t preferenceMask = 0x60u;
// A known answer is checked again after a second, an unknown one after a quarter of a second.
constexpr std::int64_t knownProbeIntervalNs = 1'000'000'000;
constexpr std::int64_t unknownProbeIntervalNs = 250'000'000;

// Ranks failures so that a switch with several failing steps reports the gravest. Device loss is
// highest because it needs a rebuild rather than a retry.
int severity(PreviewOutputFailure failure)
{
    switch (failure) {
    case PreviewOutputFailure::DeviceLost: return 3;
    case PreviewOutputFailure::Transient: return 2;
    case PreviewOutputFailure::Unsupported: return 1;
    case PreviewOutputFailure::None: return 0;
    }
    return 0;
}

// For a colour space call an invalid argument means the space is not available, which counts as
// Unsupported and so can lead to SDR instead of endless retries.
PreviewOutputFailure classifyColorSpace(std::uint32_t result)
{
    return result == preview_result::invalidArgument ? PreviewOutputFailure::Unsupported
                                                     : classifyOutputFailure(result);
}

// Unknown would read as "sdr", so call this with a known answer only.
const char* advancedColorWord(platform::AdvancedColor value)
{
    return value == platform::AdvancedColor::Hdr ? "hdr" : "sdr";
}

} // namespace

// The callbacks are later called without a check, and calling an empty std::function throws, so
// each must hold a function.
PreviewOutputController::PreviewOutputController(platform::DisplayOutputs& outputs, PreviewSwapChain& swapChain,
                                                 std::function<void()> rebuild,
                                                 std::function<void()> forgetColorSignature,
                                                 std::function<void()> requestRedraw)
    : outputs_(outputs), swapChain_(swapChain), rebuild_(std::move(rebuild)),
      forgetColorSignature_(std::move(forgetColorSignature)), requestRedraw_(std::move(requestRedraw))
{
}

void PreviewOutputController::replaceBits(std::uint32_t mask, std::uint32_t value)
{
    std::uint32_t current = stateWord_.load();
    // A failed exchange reloads the current word, so the new value is built again from it and a
    // concurrent change to other bits is kept.
    while (!stateWord_.compare_exchange_weak(current, (current & ~mask) | (value & mask))) {
    }
}

void PreviewOutputController::setColorOutput(std::uint8_t preference)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(preference & 0x3u) << 5;
    std::uint32_t current = stateWord_.load();
    while (!stateWord_.compare_exchange_weak(current, (current & ~preferenceMask) | bits)) {
    }
    // After a successful exchange, current still holds the word from before, so this detects a
    // change. The raised generation makes updateOutput drop its latch and retry delay.
    if (((current & preferenceMask) >> 5) != preference)
        outputGeneration_.fetch_add(1);
    forgetColorSignature_();
    requestRedraw_();
}

std::uint8_t PreviewOutputController::colorOutputPreference() const
{
    return static_cast<std::uint8_t>((stateWord_.load() & preferenceMask) >> 5);
}

PreviewOutputStatus PreviewOutputController::outputStatus() const
{
    // One load serves all fields, so they belong to the same moment. A word of 0x1A gives monitor
    // 2, source 2 and the active bit, hence HDR end to end with preference 0.
    const std::uint32_t word = stateWord_.load();
    PreviewOutputStatus status;
    status.monitorAdvancedColor = static_cast<std::uint8_t>(word & monitorMask);
    const std::uint32_t source = (word & sourceMask) >> 2;
    status.sourceKnown = source != 0 ? 1 : 0;
    status.sourceHdr = source == 2 ? 1 : 0;
    status.hdrOutputActive = (word & hdrActiveBit) != 0 ? 1 : 0;
    status.hdrEndToEnd = status.monitorAdvancedColor == 2 && status.sourceHdr && status.hdrOutputActive ? 1 : 0;
    status.colorOutputPreference = static_cast<std::uint8_t>((word & preferenceMask) >> 5);
    return status;
}

void PreviewOutputController::setSourceRange(std::uint32_t range)
{
    replaceBits(sourceMask, range << 2);
}

bool PreviewOutputController::hdrOutputActive() const
{
    return (stateWord_.load() & hdrActiveBit) != 0;
}

bool PreviewOutputController::monitorIsHdr() const
{
    // Uses the last known answer, which outlives a failed probe, while the monitor bits in the
    // state word go back to unknown.
    return lastKnown_ == platform::AdvancedColor::Hdr;
}

void PreviewOutputController::refreshHdrActiveBit()
{
    // Half-float buffers alone do not count; the scRGB space must be set and the target usable as
    // well.
    const bool active = output_.targetValid && output_.halfFloat && output_.colorSpace == OutputColorSpace::Scrgb;
    replaceBits(hdrActiveBit, active ? hdrActiveBit : 0);
}

void PreviewOutputController::probeAtCreation(platform::PreviewWindow& window, std::int64_t nowNs)
{
    const std::uint64_t monitor = outputs_.monitorFromWindow(window);
    // Monitor 0 means none was found, so nothing is asked and the answer stays unknown.
    const platform::AdvancedColor result =
        monitor == 0 ? platform::AdvancedColor::Unknown : outputs_.advancedColor(window, monitor);
    replaceBits(monitorMask, static_cast<std::uint32_t>(result));
    probedMonitor_ = monitor;
    // An unknown answer leaves the last known one and the generation alone, so a passing failure
    // does not look like a monitor change.
    if (result != platform::AdvancedColor::Unknown) {
        lastKnown_ = result;
        lastKnownMonitor_ = monitor;
        ++monitorGeneration_;
        refreshMarker_ = false;
        nextProbeNs_ = nowNs + knownProbeIntervalNs;
    } else {
        nextProbeNs_ = nowNs + unknownProbeIntervalNs;
    }
}

// Records a fresh SDR swap chain as fully applied, so an SDR frame needs no switch. It copies the
// monitor generation; a probe that raises it after this call makes the next updateOutput apply the
// output again.
void PreviewOutputController::resetAfterCreation()
{
    output_.halfFloat = false;
    output_.colorSpace = OutputColorSpace::Srgb;
    output_.targetValid = true;
    output_.requestedHdr = false;
    output_.requestedGeneration = monitorGeneration_;
    output_.appliedGeneration = monitorGeneration_;
    output_.outputGenerationSeen = outputGeneration_.load();
    output_.failure = PreviewOutputFailure::None;
    output_.retryCount = 0;
    output_.retryAtMs = 0;
    output_.unsupportedLatch = false;
    replaceBits(hdrActiveBit, 0);
}

void PreviewOutputController::markReleased()
{
    output_.colorSpace = OutputColorSpace::Unknown;
    output_.targetValid = false;
    output_.appliedGeneration = 0;
    // This failure value makes the next updateOutput rebuild instead of trying to switch;
    // resetAfterCreation clears it.
    output_.failure = PreviewOutputFailure::DeviceLost;
    replaceBits(hdrActiveBit, 0);
}

void PreviewOutputController::markDeviceLost()
{
    markReleased();
}

// Returns true after a rebuild, a switch or a resize, and false otherwise, including while a retry
// is pending.
bool PreviewOutputController::updateOutput(platform::PreviewWindow& window, const DecodedFrame& frame,
                                           std::int64_t nowNs)
{
    const bool hdrSource = isHdrTransfer(frame.color.transfer);
    setSourceRange(hdrSource ? 2 : 1);

    const std::uint64_t monitor = outputs_.monitorFromWindow(window);
    // Probes early when the window has moved to another monitor, otherwise when the interval has
    // run out.
    if (monitor != probedMonitor_ || nowNs >= nextProbeNs_) {
        platform::AdvancedColor result = platform::AdvancedColor::Unknown;
        bool probe = true;
        // Stale outputs are renewed before they are asked. If that fails the probe is skipped, and
        // the unknown answer brings the next attempt in 250 ms.
        if (!outputs_.isCurrent()) {
            const bool renewed = outputs_.renew();
            if (renewed)
                refreshMarker_ = true;
            diagnostics::log(fmt::format("d3d_preview factory_refresh hr=0x{:08X}",
                                         renewed ? preview_result::ok : preview_result::fail));
            probe = renewed;
        }
        if (probe && monitor != 0)
            result = outputs_.advancedColor(window, monitor);
        replaceBits(monitorMask, static_cast<std::uint32_t>(result));
        probedMonitor_ = monitor;
        if (result != platform::AdvancedColor::Unknown) {
            // The marker raises the generation after a renewal even if the answer is the same, and
            // it stays set through unknown answers until a known one arrives.
            if (monitor != lastKnownMonitor_ || result != lastKnown_ || refreshMarker_) {
                ++monitorGeneration_;
                diagnostics::log(fmt::format("d3d_preview monitor_changed monitor={} advanced_color={} generation={}",
                                             monitor, advancedColorWord(result), monitorGeneration_));
            }
            lastKnown_ = result;
            lastKnownMonitor_ = monitor;
            refreshMarker_ = false;
            nextProbeNs_ = nowNs + knownProbeIntervalNs;
        } else {
            nextProbeNs_ = nowNs + unknownProbeIntervalNs;
            diagnostics::log(fmt::format(
                "d3d_preview monitor_probe monitor={} advanced_color=unknown generation={} retry_ms=250", monitor,
                monitorGeneration_));
        }
    }

    // Relies on the last known answer, so a failed probe does not throw a running HDR preview back
    // to SDR. Preference 1 forces SDR.
    const bool requested = hdrSource && lastKnown_ == platform::AdvancedColor::Hdr && colorOutputPreference() != 1;
    const std::uint64_t outputGeneration = outputGeneration_.load();
    // Changed conditions may make a refused output possible, so the latch and the delay are
    // dropped. Device loss is kept, since a new request does not bring the device back.
    if (requested != output_.requestedHdr || monitorGeneration_ != output_.requestedGeneration
        || outputGeneration != output_.outputGenerationSeen) {
        output_.requestedHdr = requested;
        output_.requestedGeneration = monitorGeneration_;
        output_.outputGenerationSeen = outputGeneration;
        output_.retryCount = 0;
        output_.retryAtMs = 0;
        output_.unsupportedLatch = false;
        if (output_.failure != PreviewOutputFailure::DeviceLost)
            output_.failure = PreviewOutputFailure::None;
    }
    if (output_.failure == PreviewOutputFailure::DeviceLost) {
        rebuild_();
        return true;
    }
    const OutputColorSpace wantedSpace = requested ? OutputColorSpace::Scrgb : OutputColorSpace::Srgb;
    // The generation must match too. Moving between two HDR monitors leaves format and space
    // equal, but applied 3 against requested 4 still runs a switch, which sets the colour space
    // again without a resize.
    if (output_.targetValid && output_.halfFloat == requested && output_.colorSpace == wantedSpace
        && output_.appliedGeneration == output_.requestedGeneration) {
        output_.failure = PreviewOutputFailure::None;
        output_.retryCount = 0;
        output_.retryAtMs = 0;
        output_.unsupportedLatch = false;
        return false;
    }
    const std::int64_t nowMs = nowNs / 1'000'000;
    // The latch blocks attempts until conditions change; the retry time only delays them.
    if (output_.unsupportedLatch || nowMs < output_.retryAtMs)
        return false;

    const OutputSwitchResult result = switchOutput(nowMs);
    refreshHdrActiveBit();
    if (result.deviceLost) {
        rebuild_();
        return true;
    }
    if (result.switched) {
        forgetColorSignature_();
        const bool hdr = output_.targetValid && output_.halfFloat && output_.colorSpace == OutputColorSpace::Scrgb;
        diagnostics::log(fmt::format("d3d_preview output_switched output={}", hdr ? "hdr_scrgb" : "sdr_bgra8"));
    } else if (!output_.targetValid) {
        // Without a target there is nothing to draw into, so another redraw is requested to bring
        // the retry about.
        requestRedraw_();
    }
    // A fallback or rollback can resize the buffers without reaching the requested output, and the
    // colour signature is outdated then too.
    if (result.resized)
        forgetColorSignature_();
    return result.switched || result.resized;
}

// Works in the order buffer format, colour space, render target, and updates output_ after each
// step so that it describes the swap chain even when a later step fails. The ending turns the
// worst failure noted into a retry, a latch or a device loss.
OutputSwitchResult PreviewOutputController::switchOutput(std::int64_t nowMs)
{
    const bool hdr = output_.requestedHdr;
    // A value still 1 in the failure log belongs to a step that was not reached.
    std::uint32_t resizeHr = 1;
    std::uint32_t colorHr = 1;
    std::uint32_t targetHr = 1;
    const bool oldFormat = output_.halfFloat;
    const OutputColorSpace oldSpace = output_.colorSpace;
    const std::uint64_t oldApplied = output_.appliedGeneration;
    PreviewOutputFailure worst = PreviewOutputFailure::None;
    // Set when the swap chain ends in a usable state other than the requested one.
    bool restored = false;
    OutputSwitchResult result;

    const auto note = [&](PreviewOutputFailure failure) {
        if (severity(failure) > severity(worst))
            worst = failure;
    };
    // Puts back the record only, for a resize that failed; no swap chain call is made.
    const auto restoreOld = [&] {
        output_.halfFloat = oldFormat;
        output_.colorSpace = oldSpace;
        output_.appliedGeneration = oldApplied;
    };
    const auto recreate = [&] {
        targetHr = swapChain_.recreateTarget();
        const PreviewOutputFailure failure = classifyOutputFailure(targetHr);
        output_.targetValid = failure == PreviewOutputFailure::None;
        note(failure);
        return output_.targetValid;
    };
    // Direct3D cannot resize swap chain buffers while views of them are held, so this comes before
    // each resizeBuffers call.
    const auto releaseTargets = [&] {
        swapChain_.releaseTargets();
        output_.targetValid = false;
    };
    const auto fallBackToSdr = [&] {
        if (output_.halfFloat) {
            releaseTargets();
            resizeHr = swapChain_.resizeBuffers(false);
            const PreviewOutputFailure failure = classifyOutputFailure(resizeHr);
            if (failure != PreviewOutputFailure::None) {
                note(failure);
                // After a failed resize the old buffers get a new target, because the old one was
                // released above; on a lost device that would be pointless.
                if (failure != PreviewOutputFailure::DeviceLost) {
                    restoreOld();
                    recreate();
                }
                return;
            }
            output_.halfFloat = false;
            result.resized = true;
        }
        colorHr = swapChain_.setColorSpace(false);
        const PreviewOutputFailure failure = classifyColorSpace(colorHr);
        if (failure == PreviewOutputFailure::None) {
            output_.colorSpace = OutputColorSpace::Srgb;
            // SDR counts as the answer to this request, which lets the Unsupported result below be
            // latched.
            output_.appliedGeneration = output_.requestedGeneration;
            if (!output_.targetValid)
                recreate();
            restored = true;
        } else {
            note(failure);
            output_.colorSpace = OutputColorSpace::Unknown;
            if (failure != PreviewOutputFailure::DeviceLost && !output_.targetValid)
                recreate();
        }
    };

    // Run as a lambda so that each early return leaves the attempt but still reaches the shared
    // ending.
    [&] {
        bool formatChanged = false;
        if (output_.halfFloat != hdr) {
            releaseTargets();
            resizeHr = swapChain_.resizeBuffers(hdr);
            const PreviewOutputFailure failure = classifyOutputFailure(resizeHr);
            if (failure == PreviewOutputFailure::DeviceLost) {
                note(failure);
                return;
            }
            if (failure != PreviewOutputFailure::None) {
                note(failure);
                restoreOld();
                // Refused HDR buffers lead to SDR at once; other failures keep the old output and
                // are tried again.
                if (failure == PreviewOutputFailure::Unsupported && hdr) {
                    fallBackToSdr();
                } else {
                    recreate();
                    restored = output_.targetValid && output_.colorSpace != OutputColorSpace::Unknown;
                }
                return;
            }
            output_.halfFloat = hdr;
            // Until setColorSpace succeeds, the space is unknown and no generation is applied, so
            // a half-done switch cannot pass as finished in updateOutput.
            output_.colorSpace = OutputColorSpace::Unknown;
            output_.appliedGeneration = 0;
            result.resized = true;
            formatChanged = true;
        }
        colorHr = swapChain_.setColorSpace(hdr);
        const PreviewOutputFailure failure = classifyColorSpace(colorHr);
        if (failure == PreviewOutputFailure::None) {
            output_.colorSpace = hdr ? OutputColorSpace::Scrgb : OutputColorSpace::Srgb;
            output_.appliedGeneration = output_.requestedGeneration;
            // If the target fails here, format and space stay recorded as new, and the retry skips
            // the resize.
            if (!output_.targetValid && !recreate())
                return;
            if (output_.halfFloat == hdr && output_.appliedGeneration == output_.requestedGeneration) {
                result.switched = true;
                return;
            }
            note(PreviewOutputFailure::Transient);
            return;
        }
        note(failure);
        if (failure == PreviewOutputFailure::DeviceLost)
            return;
        if (!formatChanged) {
            output_.colorSpace = oldSpace;
            output_.appliedGeneration = oldApplied;
            if (failure == PreviewOutputFailure::Unsupported && hdr) {
                fallBackToSdr();
                return;
            }
            if (!output_.targetValid)
                recreate();
            if (failure == PreviewOutputFailure::Unsupported && output_.targetValid
                && output_.colorSpace != OutputColorSpace::Unknown)
                restored = true;
            return;
        }
        output_.colorSpace = OutputColorSpace::Unknown;
        output_.appliedGeneration = 0;
        // With HDR refused after the resize, SDR is set up rather than the former state; other
        // failures roll back to the old format.
        if (failure == PreviewOutputFailure::Unsupported && hdr) {
            fallBackToSdr();
            return;
        }
        releaseTargets();
        resizeHr = swapChain_.resizeBuffers(oldFormat);
        const PreviewOutputFailure back = classifyOutputFailure(resizeHr);
        if (back == PreviewOutputFailure::None) {
            output_.halfFloat = oldFormat;
            result.resized = true;
            // An unknown old space cannot be set again, so it stays unknown and the output is not
            // taken as complete.
            if (oldSpace != OutputColorSpace::Unknown) {
                colorHr = swapChain_.setColorSpace(oldSpace == OutputColorSpace::Scrgb);
                const PreviewOutputFailure again = classifyColorSpace(colorHr);
                if (again == PreviewOutputFailure::None) {
                    output_.colorSpace = oldSpace;
                    output_.appliedGeneration = oldApplied;
                    restored = true;
                } else if (again == PreviewOutputFailure::DeviceLost) {
                    note(again);
                    return;
                }
            }
        } else if (back == PreviewOutputFailure::DeviceLost) {
            note(back);
            return;
        }
        // Also reached when resizing back failed; the target is then made on the buffers in the
        // new format.
        if (!output_.targetValid)
            recreate();
    }();

    if (result.switched) {
        output_.failure = PreviewOutputFailure::None;
        output_.retryCount = 0;
        output_.retryAtMs = 0;
        return result;
    }
    PreviewOutputFailure final = worst == PreviewOutputFailure::None ? PreviewOutputFailure::Transient : worst;
    if (final == PreviewOutputFailure::Unsupported) {
        // Unsupported is latched only when a complete output stands in for the refused one. If HDR
        // is refused but the SDR target is missing, latching would stop the attempts to get a
        // picture, so it becomes Transient.
        const bool whole = restored && output_.targetValid && output_.colorSpace != OutputColorSpace::Unknown
                           && output_.appliedGeneration == output_.requestedGeneration;
        if (!whole)
            final = PreviewOutputFailure::Transient;
    }
    if (final == PreviewOutputFailure::DeviceLost) {
        markDeviceLost();
        result.deviceLost = true;
    }
    output_.failure = final;
    if (final == PreviewOutputFailure::Unsupported) {
        output_.unsupportedLatch = true;
        output_.retryCount = 0;
        output_.retryAtMs = 0;
    } else if (final == PreviewOutputFailure::Transient) {
        // The delay doubles from 250 ms through 500, 1000, 2000 and 4000 to 8000; capping the
        // shift at 5 also keeps a long run of failures from overflowing it.
        const std::int64_t delay = std::min<std::int64_t>(250LL << std::min<std::uint32_t>(output_.retryCount, 5), 8000);
        output_.retryAtMs = nowMs + delay;
        ++output_.retryCount;
    } else {
        output_.retryCount = 0;
        output_.retryAtMs = 0;
    }
    result.failure = final;
    diagnostics::log(fmt::format(
        "d3d_preview output_switch_failed requested={} failure={} resize_hr=0x{:08X} color_hr=0x{:08X} "
        "target_hr=0x{:08X} actual_format={} color_space={} target_valid={} retry_at_ms={}",
        hdr ? "hdr_scrgb" : "sdr_bgra8", outputFailureWord(final), resizeHr, colorHr, targetHr,
        output_.halfFloat ? 1 : 0, static_cast<int>(output_.colorSpace), output_.targetValid ? "true" : "false",
        output_.retryAtMs));
    return result;
}

} // namespace media
