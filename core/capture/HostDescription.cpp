/*
 * Builds the two messages in which the host describes itself to the phone. Both follow one path:
 * values are encoded into dictionary entries, the entries are serialized, and the result is
 * wrapped in an asyn packet under its own code. The audio message also embeds the binary format
 * block as a data value. The functions keep no state, so their output depends only on their
 * arguments and the constants here.
 */
#include "capture/HostDescription.h"

#include "capture/FourCC.h"
#include "capture/LittleEndian.h"
#include "capture/QuickTimeDictionary.h"
#include "capture/QuickTimeMessages.h"

#include <bit>

namespace capture {

namespace {

constexpr std::uint64_t kVideoStartId = 1;
constexpr double kHostSampleRate = 48000.0;
// The sum of two CoreAudio flags, signed integer (4) and packed (8).
constexpr std::uint32_t kLinearPcmFlagsSignedPacked = 12;
// One unit in the last place above the double nearest to 0.073: the value the phone expects.
constexpr std::uint64_t kBufferAheadIntervalBits = 0x3FB2B020C49BA5E4;
constexpr const char* kHostDeviceName = "Valeria";

} // namespace

// The fields have no padding and their order is the layout: one 8-byte rate, eight 4-byte fields
// and two more rates make 8 + 32 + 16 = 56 bytes.
std::vector<std::uint8_t> buildHostAudioFormat()
{
    std::vector<std::uint8_t> format;
    format.reserve(56);
    appendF64Le(format, kHostSampleRate);
    appendU32Le(format, fourCC("lpcm"));
    appendU32Le(format, kLinearPcmFlagsSignedPacked);
    // The sizes must agree with each other: 2 channels of 16 bits make 4 bytes per frame, and one
    // frame per packet makes 4 bytes per packet.
    appendU32Le(format, 4); // bytes per packet
    appendU32Le(format, 1); // frames per packet
    appendU32Le(format, 4); // bytes per frame
    appendU32Le(format, 2); // channels
    appendU32Le(format, 16); // bits per channel
    appendU32Le(format, 0);
    // Minimum and maximum are the same rate, so the range admits 48 kHz alone.
    appendF64Le(format, kHostSampleRate);
    appendF64Le(format, kHostSampleRate);
    return format;
}

std::vector<std::uint8_t> buildVideoStartMessage(const QuickTimeSessionConfig& config)
{
    std::vector<DictionaryEntry> entries;
    entries.push_back({"Valeria", buildBoolValue(config.valeria)});
    entries.push_back({"HEVCDecoderSupports444", buildBoolValue(config.hevc444)});
    // With `nativeSize` set, no size is sent and `stevenote` has no effect, because its two
    // entries are added only alongside an explicit size.
    if (!config.nativeSize) {
        std::vector<DictionaryEntry> size;
        size.push_back({"Width", buildNumberValue(static_cast<double>(config.displayWidth))});
        size.push_back({"Height", buildNumberValue(static_cast<double>(config.displayHeight))});
        entries.push_back({"DisplaySize", serializeDictionary(std::move(size))});
        if (config.stevenote) {
            entries.push_back({"Stevenote", buildBoolValue(true)});
            entries.push_back({"H264DecoderSupports444", buildBoolValue(true)});
        }
    }
    return buildAsynPacketWithPayload(fourCC("hpd1"), kVideoStartId,
                                      serializeDictionary(std::move(entries)));
}

std::vector<std::uint8_t> buildAudioStartMessage(std::uint64_t deviceAudioClock)
{
    std::vector<DictionaryEntry> entries;
    // Passed as exact bits because the literal 0.073 would give the double just below, ending in
    // E3 instead of E4.
    entries.push_back({"BufferAheadInterval",
                       buildNumberValue(std::bit_cast<double>(kBufferAheadIntervalBits))});
    entries.push_back({"deviceUID", buildStringValue(kHostDeviceName)});
    entries.push_back({"ScreenLatency", buildNumberValue(0.04)});
    entries.push_back({"formats", buildDataValue(buildHostAudioFormat())});
    entries.push_back({"EDIDAC3Support", buildNumberValue(std::uint32_t{0})});
    entries.push_back({"deviceName", buildStringValue(kHostDeviceName)});
    return buildAsynPacketWithPayload(fourCC("hpa1"), deviceAudioClock,
                                      serializeDictionary(std::move(entries)));
}

} // namespace capture
