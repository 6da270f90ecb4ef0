/*
 * Keeps the requested decoder policy beside the one the worker has applied, all under one mutex. A
 * request raises the generation; the worker reads the pair, prepares for it without the lock, then
 * hands the same pair back to be committed, adopted or rejected. Each of those compares it with
 * the current request first, so work done for a superseded request changes nothing here.
 */
#include "capture/DecoderSwitchState.h"

#include "media/DecodedFrame.h"
#include "media/VideoDecoder.h"

#include <utility>

namespace capture {

// Generation 1 counts as requested and applied at once, so status starts as current. It also
// leaves 0 free to mean that no generation is rejected.
DecoderSwitchState::DecoderSwitchState(std::uint8_t initialPolicy)
    : requested_(pack({initialPolicy, 1})), appliedPolicy_(initialPolicy), appliedGeneration_(1)
{
}

DecoderPolicyRequest DecoderSwitchState::unpack(std::uint64_t word)
{
    return {static_cast<std::uint8_t>(word & 0xFF), word >> 8};
}

std::uint64_t DecoderSwitchState::pack(DecoderPolicyRequest pair)
{
    // The policy takes the low 8 bits and the generation the 56 above: policy 2 with generation 3
    // packs to 0x302.
    return (pair.generation << 8) | pair.policy;
}

DecoderPolicyRequest DecoderSwitchState::requested() const
{
    std::lock_guard lock(mutex_);
    return unpack(requested_);
}

std::optional<DecoderSwitchState::Change> DecoderSwitchState::request(std::uint8_t policy)
{
    std::lock_guard lock(mutex_);
    const DecoderPolicyRequest old = unpack(requested_);
    if (old.policy == policy)
        return std::nullopt;
    const DecoderPolicyRequest next{policy, old.generation + 1};
    requested_ = pack(next);
    return Change{old, next};
}

DecoderSwitchStatus DecoderSwitchState::status() const
{
    std::lock_guard lock(mutex_);
    const DecoderPolicyRequest requested = unpack(requested_);
    DecoderSwitchStatus status;
    status.requestedPolicy = requested.policy;
    status.appliedPolicy = appliedPolicy_;
    status.requestedGeneration = requested.generation;
    status.appliedGeneration = appliedGeneration_;
    // The whole pair is compared, not just the policy. From (0, 1) applied, requesting 2 and then
    // 0 gives (0, 3), which stays pending until the worker commits it, although policy 0 is in
    // use.
    if (requested == DecoderPolicyRequest{appliedPolicy_, appliedGeneration_})
        status.status = 0;
    else if (rejectedGeneration_ == requested.generation)
        status.status = 2;
    else
        status.status = 1;
    status.decoderMode = decoderMode_;
    return status;
}

bool DecoderSwitchState::commitCoalesced(DecoderPolicyRequest pair, std::uint64_t& destination,
                                         const std::uint64_t& source, std::uint32_t mode)
{
    std::lock_guard lock(mutex_);
    if (unpack(requested_) != pair)
        return false;
    // Written under the same lock as the applied pair, so the caller's value moves only when the
    // commit succeeds.
    destination = source;
    appliedPolicy_ = pair.policy;
    appliedGeneration_ = pair.generation;
    decoderMode_ = mode;
    rejectedGeneration_ = 0;
    return true;
}

bool DecoderSwitchState::adoptTrialDecoder(DecoderPolicyRequest pair, std::unique_ptr<media::VideoDecoder>& candidate,
                                           std::span<const std::uint8_t> subSample, std::int64_t time,
                                           std::int64_t duration, const DecoderWorkerSlots& slots,
                                           std::uint32_t mode)
{
    // Decoding before taking the lock keeps request() and status() from waiting on it. If it
    // throws, neither the slots nor the shared state has changed. `candidate` must not be null.
    std::vector<media::DecodedFrame> trialFrames = candidate->decode(subSample, time, duration);
    std::lock_guard lock(mutex_);
    if (unpack(requested_) != pair)
        return false;
    std::swap(slots.decoder, candidate);
    // The old frames move into `trialFrames`, which is declared before the lock and so is
    // destroyed after the mutex is released.
    std::swap(slots.frames, trialFrames);
    slots.configuredPolicy = slots.requestedPolicy;
    slots.decoderMode = 0;
    slots.configuredGeneration = slots.requestedGeneration;
    appliedPolicy_ = pair.policy;
    appliedGeneration_ = pair.generation;
    decoderMode_ = mode;
    rejectedGeneration_ = 0;
    return true;
}

bool DecoderSwitchState::markRejected(DecoderPolicyRequest pair)
{
    std::lock_guard lock(mutex_);
    // A pair that is already applied cannot be marked rejected.
    if (unpack(requested_) != pair || DecoderPolicyRequest{appliedPolicy_, appliedGeneration_} == pair)
        return false;
    rejectedGeneration_ = pair.generation;
    return true;
}

void DecoderSwitchState::setDecoderMode(DecoderPolicyRequest pair, std::uint32_t mode)
{
    std::lock_guard lock(mutex_);
    // Compares with the applied pair, not the requested one: the running decoder can still report
    // its mode while a newer request waits, and a report for a replaced pair is dropped.
    if (DecoderPolicyRequest{appliedPolicy_, appliedGeneration_} == pair)
        decoderMode_ = mode;
}

} // namespace capture
