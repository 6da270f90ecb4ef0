#pragma once
// Joins the simulated phone to the host's stream code without a transport: the phone's bytes go
// through the packet assembler and the session, and every reply goes back to the phone, until
// neither side has anything left to say. It records the phone's byte stream for replays.
#include "sim/phone_stream/SimulatedStreamPhone.h"
#include "capture/QuickTimePacketAssembler.h"
#include "capture/QuickTimeSession.h"

#include <optional>
#include <string>
#include <vector>

namespace sim {

class LoopbackStreamDriver {
public:
    LoopbackStreamDriver(SimulatedStreamPhone& phone, capture::QuickTimeSession& session) : phone_(phone), session_(session) {}

    // Moves bytes in reads of at most readSize until the phone falls quiet or the assembler
    // fails (its text is kept in assemblerFailure()).
    void run(std::size_t readSize = 16384);
    // Writes host packets (stop, reconfigure, restart messages) to the phone.
    void sendToPhone(const std::vector<std::vector<std::uint8_t>>& packets);

    const std::vector<capture::QuickTimeHandleResult>& results() const { return results_; }
    std::vector<media::SampleBuffer> videoSamples() const { return samples(&capture::QuickTimeHandleResult::videoSample); }
    std::vector<media::SampleBuffer> audioSamples() const { return samples(&capture::QuickTimeHandleResult::audioSample); }
    const std::vector<std::uint8_t>& phoneBytes() const { return phoneBytes_; }
    const std::optional<std::string>& assemblerFailure() const { return assemblerFailure_; }
    const capture::QuickTimePacketAssembler& assembler() const { return assembler_; }

private:
    std::vector<media::SampleBuffer> samples(std::optional<media::SampleBuffer> capture::QuickTimeHandleResult::*medium) const;

    SimulatedStreamPhone& phone_;
    capture::QuickTimeSession& session_;
    capture::QuickTimePacketAssembler assembler_;
    std::vector<capture::QuickTimeHandleResult> results_;
    std::vector<std::uint8_t> phoneBytes_;
    std::optional<std::string> assemblerFailure_;
};

} // namespace sim
