#pragma once
// How a decoder-policy request reaches the video worker and how the worker reports back. A
// request is a (policy, generation) pair; the worker applies or rejects exactly the pair it
// read, so a newer request made meanwhile is never lost.
#include "capture/ICaptureSession.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace media {
class VideoDecoder;
struct DecodedFrame;
} // namespace media

namespace capture {

struct DecoderPolicyRequest {
    std::uint8_t policy = 0;
    std::uint64_t generation = 0;
    bool operator==(const DecoderPolicyRequest&) const = default;
};

// The worker's own fields that an adopted trial replaces.
struct DecoderWorkerSlots {
    std::unique_ptr<media::VideoDecoder>& decoder;
    std::vector<media::DecodedFrame>& frames;
    std::uint8_t& configuredPolicy;
    const std::uint8_t& requestedPolicy;
    std::uint32_t& decoderMode;
    std::uint64_t& configuredGeneration;
    const std::uint64_t& requestedGeneration;
};

class DecoderSwitchState {
public:
    explicit DecoderSwitchState(std::uint8_t initialPolicy);

    DecoderPolicyRequest requested() const;
    // Caller side: a new generation unless `policy` is already the requested one. Returns the
    // pair that was replaced and the new one, or nothing when nothing changed.
    struct Change {
        DecoderPolicyRequest from;
        DecoderPolicyRequest to;
    };
    std::optional<Change> request(std::uint8_t policy);
    DecoderSwitchStatus status() const;

    // Worker side; each returns whether `pair` was still the requested one.
    bool commitCoalesced(DecoderPolicyRequest pair, std::uint64_t& destination, const std::uint64_t& source,
                         std::uint32_t mode);
    // Decodes the sub-sample with the candidate outside the lock (its exceptions pass through),
    // then swaps the candidate in when `pair` is still requested. The old decoder ends up in
    // `candidate` for the caller to destroy.
    bool adoptTrialDecoder(DecoderPolicyRequest pair, std::unique_ptr<media::VideoDecoder>& candidate,
                           std::span<const std::uint8_t> subSample, std::int64_t time, std::int64_t duration,
                           const DecoderWorkerSlots& slots, std::uint32_t mode);
    bool markRejected(DecoderPolicyRequest pair);
    void setDecoderMode(DecoderPolicyRequest pair, std::uint32_t mode);

private:
    static DecoderPolicyRequest unpack(std::uint64_t word);
    static std::uint64_t pack(DecoderPolicyRequest pair);

    mutable std::mutex mutex_;
    std::uint64_t requested_ = 0;
    std::uint8_t appliedPolicy_ = 0;
    std::uint64_t appliedGeneration_ = 0;
    std::uint64_t rejectedGeneration_ = 0;
    std::uint32_t decoderMode_ = 0;
};

} // namespace capture
