/*
 * Turns one serialized sample buffer into a SampleBuffer: the leading code is checked, then the
 * chunks are dispatched one by one on their four-character codes. Chunks may come in any order, so
 * the count, sizes and payload are compared only after the last one is read. A failure at any step
 * throws, so the caller gets no partial result.
 */
#include "media/SampleBuffer.h"

#include "capture/FourCC.h"
#include "capture/LittleEndian.h"
#include "media/CoreMediaChunkReader.h"
#include "media/SampleAttachments.h"

#include <stdexcept>

namespace media {

namespace {

using capture::fourCC;

constexpr std::size_t kTimingEntrySize = 3 * CMTime::kWireSize;

void appendTimings(SampleBuffer& sample, std::span<const std::uint8_t> data)
{
    // Whole entries only, so the three reads per step below start inside the data. An empty array
    // passes and adds nothing.
    if (data.size() % kTimingEntrySize != 0) {
        throw std::runtime_error("invalid sample timing array length");
    }
    for (std::size_t offset = 0; offset < data.size(); offset += kTimingEntrySize) {
        sample.timings.push_back(SampleTiming{parseCMTime(data.subspan(offset)),
                                              parseCMTime(data.subspan(offset + CMTime::kWireSize)),
                                              parseCMTime(data.subspan(offset + 2 * CMTime::kWireSize))});
    }
}

void appendSizes(SampleBuffer& sample, std::span<const std::uint8_t> data)
{
    if (data.size() % 4 != 0) {
        throw std::runtime_error("invalid sample-size array");
    }
    for (std::size_t offset = 0; offset < data.size(); offset += 4) {
        sample.sampleSizes.push_back(capture::readU32Le(data, offset));
    }
}

// A repeated chunk adds to the timings and sizes, but overwrites the other stored fields.
void readChunk(SampleBuffer& sample, const CoreMediaChunk& chunk)
{
    switch (chunk.code) {
    case fourCC("opts"): sample.presentationTime = parseCMTime(chunk.data); break;
    case fourCC("stia"): appendTimings(sample, chunk.data); break;
    case fourCC("sdat"): sample.sampleData.assign(chunk.data.begin(), chunk.data.end()); break;
    case fourCC("nsmp"):
        // 8 header bytes plus the 32-bit count read below.
        if (chunk.length != 12) {
            throw std::runtime_error("invalid sample-count chunk");
        }
        sample.sampleCount = capture::readU32Le(chunk.data, 0);
        break;
    case fourCC("ssiz"): appendSizes(sample, chunk.data); break;
    case fourCC("fdsc"): sample.formatDescription = parseFormatDescription(chunk.data); break;
    case fourCC("satt"): sample.orientation = parseSampleAttachments(chunk.data); break;
    // Accepted and ignored; without this case it would reach the default and reject the whole
    // buffer.
    case fourCC("sary"): break;
    default: throw std::runtime_error("unknown CMSampleBuffer chunk: " + capture::fourCCText(chunk.code));
    }
}

void checkConsistency(const SampleBuffer& sample)
{
    // Zero is also the value when no count chunk came, and leaves nothing to compare with.
    if (sample.sampleCount == 0) {
        return;
    }
    const std::size_t sizes = sample.sampleSizes.size();
    // No sizes, one shared size or one per sample: for 1024 samples, 0, 1 or 1024 entries.
    if (sizes != 0 && sizes != 1 && sizes != sample.sampleCount) {
        throw std::runtime_error("CMSampleBuffer sample count does not match size array");
    }
    // A shared size must account for the payload exactly: 1024 samples of 4 bytes need 4096. The
    // product is taken in 64 bits because it can exceed 32.
    if (sample.sampleCount > 1 && sizes == 1 && !sample.sampleData.empty() &&
        sample.sampleData.size() != std::uint64_t{sample.sampleSizes.front()} * sample.sampleCount) {
        throw std::runtime_error("CMSampleBuffer uniform sample size does not match payload");
    }
}

} // namespace

SampleBuffer parseSampleBuffer(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < 4 || capture::readU32Le(bytes, 0) != fourCC("sbuf")) {
        throw std::runtime_error("serialized CMSampleBuffer does not begin with sbuf");
    }
    SampleBuffer sample;
    CoreMediaChunkReader reader(bytes.subspan(4));
    while (!reader.atEnd()) {
        readChunk(sample, reader.next());
    }
    checkConsistency(sample);
    return sample;
}

} // namespace media
