#include "capture/DecoderSwitchState.h"
#include "log/DiagnosticLog.h"

#include <fmt/format.h>

namespace capture {
namespace {

std::uint64_t pack(std::uint8_t policy, std::uint64_t generation)
{
    return (generation << 8) | policy;
}

std::string_view policyName(std::uint8_t policy)
{
    return media::decoderPolicyName(static_cast<media::DecoderPolicy>(policy));
}

} // namespace

DecoderSwitchState::DecoderSwitchState(std::uint8_t initialPolicy)
    : requested_(pack(initialPolicy, 1)), appliedPolicy_(initialPolicy), appliedGeneration_(1)
{
}

DecoderPolicyRequest DecoderSwitchState::requestedLocked() const
{
    return {static_cast<std::uint8_t>(requested_ & 0xff), requested_ >> 8};
}

void DecoderSwitchState::request(std::uint8_t policy)
{
    DecoderPolicyRequest before;
    DecoderPolicyRequest after;
    {
        std::lock_guard lock(mutex_);
        before = requestedLocked();
        if (before.policy == policy)
            return;
        after = {policy, before.generation + 1};
        requested_ = pack(after.policy, after.generation);
    }
    diagnostics::log(fmt::format("video_worker decoder_switch requested from={} to={} generation={}",
                                 policyName(before.policy), policyName(after.policy), after.generation));
}

DecoderSwitchStatus DecoderSwitchState::status() const
{
    std::lock_guard lock(mutex_);
    const DecoderPolicyRequest requested = requestedLocked();
    DecoderSwitchStatus status;
    status.requestedPolicy = requested.policy;
    status.appliedPolicy = appliedPolicy_;
    status.requestedGeneration = requested.generation;
    status.appliedGeneration = appliedGeneration_;
    if (requested == DecoderPolicyRequest{appliedPolicy_, appliedGeneration_})
        status.status = 0;
    else
        status.status = rejectedGeneration_ == requested.generation ? 2 : 1;
    status.decoderMode = decoderMode_;
    return status;
}

DecoderPolicyRequest DecoderSwitchState::requested() const
{
    std::lock_guard lock(mutex_);
    return requestedLocked();
}

bool DecoderSwitchState::commitCoalesced(DecoderPolicyRequest pair, std::uint64_t& configuredGeneration,
                                         std::uint32_t mode)
{
    std::lock_guard lock(mutex_);
    if (requestedLocked() != pair)
        return false;
    configuredGeneration = pair.generation;
    appliedPolicy_ = pair.policy;
    appliedGeneration_ = pair.generation;
    decoderMode_ = mode;
    rejectedGeneration_ = 0;
    return true;
}

bool DecoderSwitchState::adoptTrialDecoder(DecoderPolicyRequest pair, std::unique_ptr<media::VideoDecoder>& candidate,
                                           std::span<const std::uint8_t> subSample, std::int64_t timestamp,
                                           std::int64_t duration, VideoWorkerDecoderSlots slots, std::uint32_t mode)
{
    std::vector<media::DecodedFrame> trialFrames = candidate->decode(subSample, timestamp, duration);
    std::lock_guard lock(mutex_);
    if (requestedLocked() != pair)
        return false;
    slots.decoder.swap(candidate);
    slots.frames.swap(trialFrames);
    slots.configuredPolicy = pair.policy;
    slots.decoderMode = 0;
    slots.configuredGeneration = pair.generation;
    appliedPolicy_ = pair.policy;
    appliedGeneration_ = pair.generation;
    decoderMode_ = mode;
    rejectedGeneration_ = 0;
    return true;
}

bool DecoderSwitchState::markRejected(DecoderPolicyRequest pair)
{
    std::lock_guard lock(mutex_);
    if (requestedLocked() != pair || DecoderPolicyRequest{appliedPolicy_, appliedGeneration_} == pair)
        return false;
    rejectedGeneration_ = pair.generation;
    return true;
}

void DecoderSwitchState::setDecoderMode(DecoderPolicyRequest pair, std::uint32_t mode)
{
    std::lock_guard lock(mutex_);
    if (DecoderPolicyRequest{appliedPolicy_, appliedGeneration_} == pair)
        decoderMode_ = mode;
}

} // namespace capture
