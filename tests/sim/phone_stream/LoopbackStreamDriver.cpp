/*
 * Runs the phone and the host session against each other in one thread: each read from the phone
 * passes the assembler, and the session's replies may make the phone queue the bytes that the next
 * turn of the loop reads.
 */
#include "sim/phone_stream/LoopbackStreamDriver.h"

#include <stdexcept>

namespace sim {

void LoopbackStreamDriver::run(std::size_t readSize)
{
    while (phone_.hasOutgoing() && !assemblerFailure_) {
        const std::vector<std::uint8_t> read = phone_.takeOutgoing(readSize);
        // Recorded before parsing, so the replay also holds the bytes on which the assembler
        // failed.
        phoneBytes_.insert(phoneBytes_.end(), read.begin(), read.end());
        std::vector<capture::QuickTimePacket> packets;
        // Only the assembler's runtime errors end the run quietly; one thrown by the phone on a
        // bad reply leaves run().
        try {
            packets = assembler_.push(read);
        } catch (const std::runtime_error& failure) {
            assemblerFailure_ = failure.what();
            return;
        }
        for (const capture::QuickTimePacket& packet : packets) {
            capture::QuickTimeHandleResult result = session_.handlePacket(packet);
            sendToPhone(result.replies);
            results_.push_back(std::move(result));
        }
    }
}

void LoopbackStreamDriver::sendToPhone(const std::vector<std::vector<std::uint8_t>>& packets)
{
    for (const std::vector<std::uint8_t>& packet : packets) {
        phone_.receiveFromHost(packet);
    }
}

std::vector<media::SampleBuffer> LoopbackStreamDriver::samples(
    std::optional<media::SampleBuffer> capture::QuickTimeHandleResult::*medium) const
{
    std::vector<media::SampleBuffer> found;
    for (const capture::QuickTimeHandleResult& result : results_) {
        if (const std::optional<media::SampleBuffer>& sample = result.*medium) {
            found.push_back(*sample);
        }
    }
    return found;
}

} // namespace sim
