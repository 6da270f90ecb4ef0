#pragma once
// Decoder candidates for the selection and fallback tests: each wraps libavcodec's software
// decoder, records what it was given, and fails where its plan says.
#include "media/FrameDecoder.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

enum class Fault {
    None,
    FailActivation, // activation throws
    FailOnSample,   // decode throws on the planned sample (counted from 0 after activation)
    NeverOutputs,   // swallows input, then refuses more as a stuck decoder does
};

struct FaultPlan {
    Fault fault = Fault::None;
    size_t sampleIndex = 0;
    std::string reason = "injected failure";
};

// What one candidate saw, shared between the test and the decoders it creates.
struct CandidateRecord {
    size_t activations = 0;
    std::vector<std::vector<uint8_t>> inputs;
    std::vector<int64_t> durations;
    std::vector<bool> keyframes;
};

media::DecoderCandidate faultInjectingCandidate(std::string name, FaultPlan plan,
                                                std::shared_ptr<CandidateRecord> record, bool hardware = false);

class FakeDecoderCatalog final : public media::DecoderCatalog {
public:
    std::vector<media::DecoderCandidate> hardware;
    std::vector<media::DecoderCandidate> software;

    std::vector<media::DecoderCandidate> hardwareCandidates(media::VideoCodec) const override { return hardware; }
    std::vector<media::DecoderCandidate> softwareCandidates(media::VideoCodec) const override { return software; }
};

} // namespace tavrin::test
