/*
 * Builds decoder candidates that behave like the real software decoder until the plan tells them
 * to fail. The activate function counts the attempt and then throws or creates a decoder, which
 * logs its input before deciding whether to fail or pass it on. The record is shared, so a test
 * can read it after the decoder has been destroyed.
 */
#include "FaultInjectingCandidate.h"

#include "media/LibavcodecFrameDecoder.h"

#include <stdexcept>

namespace tavrin::test {
namespace {

class FaultInjectingDecoder final : public media::FrameDecoder {
public:
    FaultInjectingDecoder(const media::DecoderSetup& setup, FaultPlan plan, std::shared_ptr<CandidateRecord> record)
        : real_(setup, {}, 1), plan_(std::move(plan)), record_(std::move(record))
    {
    }

    std::vector<media::DecodedFrame> decode(std::span<const uint8_t> accessUnit, int64_t time, int64_t duration,
                                            bool keyframe) override
    {
        // The count belongs to this decoder and starts at 0 again after a new activation, while
        // the shared record keeps growing across activations.
        const size_t index = seen_++;
        // Recorded before any fault, so the sample that makes decode throw is in the record too.
        // The bytes are copied because a span does not own them.
        record_->inputs.emplace_back(accessUnit.begin(), accessUnit.end());
        record_->durations.push_back(duration);
        record_->keyframes.push_back(keyframe);
        if (plan_.fault == Fault::FailOnSample && index == plan_.sampleIndex)
            throw std::runtime_error(plan_.reason);
        if (plan_.fault == Fault::NeverOutputs) {
            // Samples 0 and 1 are accepted without a frame, and the third call throws. The real
            // decoder never sees this input.
            if (index >= 2)
                throw std::runtime_error("decoder refused input without producing output");
            return {};
        }
        return real_.decode(accessUnit, time, duration, keyframe);
    }

    media::PixelFormat outputFormat() const override { return real_.outputFormat(); }
    bool deviceAttached() const override { return false; }

private:
    media::LibavcodecFrameDecoder real_;
    FaultPlan plan_;
    std::shared_ptr<CandidateRecord> record_;
    size_t seen_ = 0;
};

} // namespace

// The record must not be null, since activation writes to it. The hardware flag changes how the
// candidate is described; the decoding is done in software either way.
media::DecoderCandidate faultInjectingCandidate(std::string name, FaultPlan plan,
                                                std::shared_ptr<CandidateRecord> record, bool hardware)
{
    media::DecoderCandidate candidate;
    candidate.name = std::move(name);
    candidate.hardware = hardware;
    candidate.dxvaRequested = hardware;
    // The candidate keeps its own plan and a share of the record, and gives a copy of both to each
    // decoder, so it can be activated repeatedly.
    candidate.activate = [plan = std::move(plan), record = std::move(record)](const media::DecoderSetup& setup)
        -> std::unique_ptr<media::FrameDecoder> {
        // Counted before the planned failure, so failed activations are included.
        ++record->activations;
        if (plan.fault == Fault::FailActivation)
            throw std::runtime_error(plan.reason);
        return std::make_unique<FaultInjectingDecoder>(setup, plan, record);
    };
    return candidate;
}

} // namespace tavrin::test
