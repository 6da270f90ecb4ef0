#include "media/ParameterSetExtraction.h"

#include "capture/FourCC.h"
#include "capture/LittleEndian.h"
#include "media/AvcSpsFormat.h"


namespace media {

namespace {

// Views into the record while a candidate is checked; copied only once it is accepted.
using ParameterSetViews = std::vector<std::span<const std::uint8_t>>;

constexpr std::size_t kMinimumAvcRecordTail = 6;
constexpr std::size_t kMinimumHevcRecordTail = 22;
constexpr std::uint8_t kHevcVps = 32;
constexpr std::uint8_t kHevcSps = 33;
constexpr std::uint8_t kHevcPps = 34;

// Reads count big-endian u16-length-prefixed NAL units from offset; false when one is empty or
// does not fit.
bool readNalUnits(std::span<const std::uint8_t> record, std::size_t& offset, std::size_t count,
                  ParameterSetViews* out)
{
    for (std::size_t n = 0; n < count; ++n) {
        if (offset + 2 > record.size()) {
            return false;
        }
        const std::size_t length = capture::readU16Be(record, offset);
        if (length == 0 || offset + 2 + length > record.size()) {
            return false;
        }
        if (out != nullptr) {
            out->push_back(record.subspan(offset + 2, length));
        }
        offset += 2 + length;
    }
    return true;
}

std::vector<std::vector<std::uint8_t>> copied(const ParameterSetViews& views)
{
    std::vector<std::vector<std::uint8_t>> sets;
    sets.reserve(views.size());
    for (const std::span<const std::uint8_t> view : views) {
        sets.emplace_back(view.begin(), view.end());
    }
    return sets;
}

// Every offset i at which "datv" starts, with the bytes after it, for which accept() says yes.
template <typename Accept>
void scanForRecord(const std::vector<std::uint8_t>& extensions, std::size_t minimumTail, Accept accept)
{
    const std::span<const std::uint8_t> bytes(extensions);
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (capture::readU32Le(bytes, i) != capture::fourCC("datv")) {
            continue;
        }
        const std::span<const std::uint8_t> record = bytes.subspan(i + 4);
        if (record.size() > minimumTail && record[0] == 1 && accept(record)) {
            return;
        }
    }
}

} // namespace

void extractAvcParameterSets(FormatDescription& format)
{
    scanForRecord(format.extensions, kMinimumAvcRecordTail, [&format](std::span<const std::uint8_t> record) {
        format.nalLengthSize = static_cast<std::uint8_t>((record[4] & 3) + 1);
        ParameterSetViews sps;
        ParameterSetViews pps;
        std::size_t offset = 6;
        if (!readNalUnits(record, offset, record[5] & 0x1F, &sps) || offset >= record.size()) {
            return false;
        }
        const std::size_t ppsCount = record[offset++];
        if (!readNalUnits(record, offset, ppsCount, &pps) || sps.empty() || pps.empty()) {
            return false;
        }
        const AvcSpsFormat spsFormat = parseAvcSpsFormat(sps.front());
        if (spsFormat.valid) {
            format.chromaFormat = spsFormat.chromaFormat;
            format.lumaBitDepth = spsFormat.lumaBitDepth;
            format.chromaBitDepth = spsFormat.chromaBitDepth;
        }
        format.sequenceParameterSets = copied(sps);
        format.pictureParameterSets = copied(pps);
        format.decoderConfigurationRecord.assign(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    });
}

void extractHevcParameterSets(FormatDescription& format)
{
    scanForRecord(format.extensions, kMinimumHevcRecordTail, [&format](std::span<const std::uint8_t> record) {
        ParameterSetViews vps;
        ParameterSetViews sps;
        ParameterSetViews pps;
        std::size_t offset = 23;
        for (std::size_t array = 0; array < record[22]; ++array) {
            if (offset + 3 > record.size()) {
                return false;
            }
            const std::uint8_t type = record[offset] & 0x3F;
            const std::size_t count = capture::readU16Be(record, offset + 1);
            offset += 3;
            ParameterSetViews* target = type == kHevcVps ? &vps
                                        : type == kHevcSps ? &sps
                                        : type == kHevcPps ? &pps
                                                           : nullptr;
            if (!readNalUnits(record, offset, count, target)) {
                return false;
            }
        }
        if (sps.empty() || pps.empty()) {
            return false;
        }
        format.nalLengthSize = static_cast<std::uint8_t>((record[21] & 3) + 1);
        format.chromaFormat = record[16] & 3;
        format.lumaBitDepth = static_cast<std::uint8_t>((record[17] & 7) | 8);
        format.chromaBitDepth = static_cast<std::uint8_t>((record[18] & 7) | 8);
        format.videoParameterSets = copied(vps);
        format.sequenceParameterSets = copied(sps);
        format.pictureParameterSets = copied(pps);
        format.decoderConfigurationRecord.assign(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(offset));
        return true;
    });
}

} // namespace media
