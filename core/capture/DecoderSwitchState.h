#pragma once
// A session's decoder-policy record: callers request a policy under a new generation, the video
// worker applies, coalesces or rejects it. Every operation takes the record's own mutex and no
// other lock while it holds it.
#include "capture/ICaptureSession.h"
#include "media/DecodedFrame.h"
#include "media/VideoDecoder.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace capture {

struct DecoderPolicyRequest {
    std::uint8_t policy = 0;
    std::uint64_t generation = 0;

    bool operator==(const DecoderPolicyRequest&) const = default;
};

// What the worker runs; adoptTrialDecoder changes it in one step with the record.
struct VideoWorkerDecoderSlots {
    std::unique_ptr<media::VideoDecoder>& decoder;
    std::vector<media::DecodedFrame>& frames;
    std::uint8_t& configuredPolicy;
    std::uint32_t& decoderMode;
    std::uint64_t& configuredGeneration;
};

class DecoderSwitchState {
public:
    explicit DecoderSwitchState(std::uint8_t initialPolicy);

    // From callers: a different policy than the requested one opens a new generation.
    void request(std::uint8_t policy);
    DecoderSwitchStatus status() const;

    // From the video worker.
    DecoderPolicyRequest requested() const;
    // The request went back to what runs: applied = pair, while the request is unchanged.
    bool commitCoalesced(DecoderPolicyRequest pair, std::uint64_t& configuredGeneration, std::uint32_t mode);
    // Decodes the sub-sample with the candidate outside the lock (its exceptions pass), then
    // swaps it into the worker's slots while the request still equals `pair`. On success
    // `candidate` holds the old decoder and `slots.frames` the trial's frames.
    bool adoptTrialDecoder(DecoderPolicyRequest pair, std::unique_ptr<media::VideoDecoder>& candidate,
                           std::span<const std::uint8_t> subSample, std::int64_t timestamp, std::int64_t duration,
                           VideoWorkerDecoderSlots slots, std::uint32_t mode);
    bool markRejected(DecoderPolicyRequest pair);
    void setDecoderMode(DecoderPolicyRequest pair, std::uint32_t mode);

private:
    DecoderPolicyRequest requestedLocked() const;

    mutable std::mutex mutex_;
    std::uint64_t requested_ = 0; // policy in bits 0..7, generation above
    std::uint8_t appliedPolicy_ = 0;
    std::uint64_t appliedGeneration_ = 0;
    std::uint64_t rejectedGeneration_ = 0;
    std::uint32_t decoderMode_ = 0;
};

} // namespace capture
