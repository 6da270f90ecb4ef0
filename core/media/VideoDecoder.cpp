/*
 * Decodes length-prefixed H.264 and HEVC samples with the first decoder candidate that works,
 * moving down the list when one fails. Configuration either picks a dedicated decoder for H.264
 * 4:4:4 or builds an ordered candidate list and activates its first usable entry. Each sample is
 * then checked for a random-access picture, rewritten with start codes and passed to the active
 * decoder. If that decoder throws, the next candidate takes over and either retries the same
 * sample or waits for a keyframe. Configuration must succeed before decoding, and all of this
 * state lives in Impl.
 */
#include "media/VideoDecoder.h"

#include "log/DiagnosticLog.h"
#include "media/DecoderCatalogLinux.h"
#include "media/FfmpegH264Decoder.h"
#include "media/FrameGeometry.h"
#include "media/FrameReordering.h"
#include "media/MediaNames.h"
#include "media/PictureColor.h"
#include "media/SequenceHeader.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>
#include <stdexcept>
#include <string>

namespace media {
namespace {

// Cannot be a list position. It has to be tested before adding 1 to an index, since the sum would
// wrap to 0 and look like a valid candidate.
constexpr size_t noCandidate = std::numeric_limits<size_t>::max();
constexpr std::string_view ffmpegDecoderName = "FFmpeg H264 High 4:4:4 decoder";

std::string_view candidateKind(const DecoderCandidate& candidate)
{
    return candidate.hardware ? "hardware_decoder" : "software_decoder";
}

std::string_view boolText(bool value)
{
    return value ? "true" : "false";
}

void logEnumeration(std::string_view kind, const std::vector<DecoderCandidate>& candidates)
{
    std::string names;
    for (const auto& candidate : candidates) {
        if (!names.empty())
            names += ',';
        names += candidate.name;
        names += candidate.hardware ? "[hardware]" : candidate.dxvaRequested ? "[vaapi]" : "[software]";
    }
    diagnostics::log(fmt::format("avcodec_decoder enumerate kind={} count={} candidates={}", kind, candidates.size(),
                                 names.empty() ? "none" : names));
}

// Start-code form of a length-prefixed sample, in a buffer each thread keeps between calls.
std::span<const uint8_t> toStartCodes(std::span<const uint8_t> sample, size_t lengthSize,
                                      std::vector<uint8_t>& scratch)
{
    if (lengthSize < 1 || lengthSize > 4)
        throw std::runtime_error("invalid video NAL length size");
    scratch.clear();
    // Four-byte prefixes are replaced one for one, so the size stays the same. Shorter ones grow
    // the data: with 2-byte prefixes each unit adds 2 bytes, and the spare 16 cover eight units
    // before the buffer must reallocate.
    scratch.reserve(sample.size() + 16);
    size_t offset = 0;
    while (offset < sample.size()) {
        if (sample.size() - offset < lengthSize)
            throw std::runtime_error("truncated length-prefixed video NAL header");
        size_t length = 0;
        for (size_t i = 0; i < lengthSize; ++i)
            length = (length << 8) | sample[offset + i];
        offset += lengthSize;
        // Comparing with the bytes left, rather than adding length to offset, keeps a huge length
        // from overflowing the check.
        if (length == 0 || length > sample.size() - offset)
            throw std::runtime_error("invalid length-prefixed video NAL size");
        // With 4-byte prefixes, 00 00 00 02 65 88 becomes 00 00 00 01 65 88.
        scratch.insert(scratch.end(), {0, 0, 0, 1});
        scratch.insert(scratch.end(), sample.begin() + ptrdiff_t(offset), sample.begin() + ptrdiff_t(offset + length));
        offset += length;
    }
    // The result views scratch, so it is valid only until that buffer is next changed.
    return scratch;
}

} // namespace

struct VideoDecoder::Impl {
    DecoderPolicy policy;
    std::shared_ptr<const DecoderCatalog> catalog;
    // When set, samples go straight to this decoder and the candidate list and its fallback are
    // bypassed.
    std::unique_ptr<FfmpegH264Decoder> ffmpegDecoder;
    std::unique_ptr<FrameDecoder> decoder;
    FormatDescription format;
    std::vector<DecoderCandidate> candidates;
    // Position of the active entry in candidates. teardown leaves it alone; a runtime failure
    // resumes the search just after it.
    size_t selectedIndex = noCandidate;
    uint32_t frameRateNumerator = 60;
    uint32_t frameRateDenominator = 1;
    PixelFormat outputFormat = PixelFormat::Nv12;
    ColorDescription outputColor;
    std::string selectedName;
    DecoderAcceleration actual = DecoderAcceleration::Unknown;
    bool candidateHardware = false;
    bool configured = false;
    // Whether the current decoder has been given the parameter sets. Each new decoder starts
    // without them, so activation clears this.
    bool parameterSetsSent = false;
    // Set after a fallback in the middle of a picture sequence: the new decoder lacks the earlier
    // reference pictures, so samples are dropped until a random-access one arrives.
    bool waitForKeyframe = false;
};

VideoDecoder::VideoDecoder(DecoderPolicy policy, std::shared_ptr<const DecoderCatalog> catalog)
    : impl_(std::make_unique<Impl>())
{
    impl_->policy = policy;
    // A null catalog selects the libavcodec one.
    impl_->catalog = catalog ? std::move(catalog) : std::make_shared<LibavcodecDecoderCatalog>();
}

VideoDecoder::~VideoDecoder()
{
    teardown();
}

DecoderAcceleration VideoDecoder::actualAcceleration() const
{
    return impl_->actual;
}

std::string_view VideoDecoder::selectedName() const
{
    return impl_->selectedName;
}

// The order of the list is the order of trial: hardware first, then software. The software-only
// policy never queries the hardware candidates.
std::vector<DecoderCandidate> VideoDecoder::buildCandidates(VideoCodec codec, DecoderPolicy policy) const
{
    std::vector<DecoderCandidate> list;
    if (policy != DecoderPolicy::SoftwareCompatible) {
        list = impl_->catalog->hardwareCandidates(codec);
        logEnumeration("hardware", list);
    }
    auto software = impl_->catalog->softwareCandidates(codec);
    // Entries flagged as hardware are dropped from the software query, so the tail of the list
    // holds none.
    std::erase_if(software, [](const DecoderCandidate& candidate) { return candidate.hardware; });
    logEnumeration("software", software);
    std::move(software.begin(), software.end(), std::back_inserter(list));
    return list;
}

void VideoDecoder::configure(const FormatDescription& format, uint32_t frameRateNumerator,
                             uint32_t frameRateDenominator)
{
    const VideoCodec codec = format.codec();
    if (!format.isVideo() || (codec != VideoCodec::H264 && codec != VideoCodec::Hevc) ||
        !nv12FrameSize(format.width, format.height) || frameRateNumerator == 0 || frameRateDenominator == 0)
        throw std::invalid_argument("invalid AVC/HEVC format description or dimensions");

    auto& impl = *impl_;
    // Validation comes first, so a rejected format leaves the running decoder untouched. teardown
    // does not release the 4:4:4 decoder, hence the separate reset.
    teardown();
    impl.ffmpegDecoder.reset();
    impl.format = format;
    impl.frameRateNumerator = frameRateNumerator;
    impl.frameRateDenominator = frameRateDenominator;
    impl.waitForKeyframe = false;

    // A chroma format of 3 is 4:4:4. This route ignores the policy and the catalog and has no
    // fallback.
    if (codec == VideoCodec::H264 && format.chromaFormat == 3) {
        impl.ffmpegDecoder = std::make_unique<FfmpegH264Decoder>(format);
        impl.selectedName = ffmpegDecoderName;
        impl.actual = DecoderAcceleration::Software;
        impl.outputFormat = PixelFormat::Nv12;
        impl.configured = true;
        diagnostics::log(fmt::format("video_decoder selected=ffmpeg_h264_444 size={}x{} runtime=software",
                                     format.width, format.height));
        return;
    }
    impl.candidates = buildCandidates(codec, impl.policy);
    activateFrom(0);
}

// Tries the candidates from first onwards and stops at the first that activates. Failures are
// logged and collected, so the final exception names the reason for each. An empty remainder of
// the list throws at once.
void VideoDecoder::activateFrom(size_t first)
{
    auto& impl = *impl_;
    std::string reasons;
    for (size_t index = first; index < impl.candidates.size(); ++index) {
        try {
            activate(index);
            return;
        } catch (const std::exception& failure) {
            const auto& candidate = impl.candidates[index];
            diagnostics::log(fmt::format("avcodec_decoder candidate_rejected name={} candidate={} hwaccel_intent={} "
                                         "reason={}",
                                         candidate.name, candidateKind(candidate), boolText(candidate.dxvaRequested),
                                         failure.what()));
            if (!reasons.empty())
                reasons += "; ";
            reasons += candidate.name + ": " + failure.what();
        }
    }
    // The last attempt may have left partial state; clearing it makes later decode calls fail as
    // not configured.
    teardown();
    throw std::runtime_error("no compatible libavcodec decoder: " + reasons);
}

void VideoDecoder::activate(size_t index)
{
    auto& impl = *impl_;
    // The old decoder is released before the new one is created, so a failed activation leaves
    // none active.
    teardown();
    const auto& candidate = impl.candidates[index];
    // Checked twice under this policy: here on the candidate's flags, before anything is created,
    // and again below on the finished decoder, which may have attached a device the flags did not
    // announce.
    if (impl.policy == DecoderPolicy::SoftwareCompatible)
        enforceSoftwareDecoding(candidate, nullptr);
    DecoderSetup setup{impl.format, impl.frameRateNumerator, impl.frameRateDenominator, impl.policy,
                       frameReorderingAllowed()};
    // An empty activation function and a null result are treated alike, and the throw sends
    // activateFrom on to the next candidate.
    auto decoder = candidate.activate ? candidate.activate(setup) : nullptr;
    if (!decoder)
        throw std::runtime_error("decoder could not be created");
    if (impl.policy == DecoderPolicy::SoftwareCompatible)
        enforceSoftwareDecoding(candidate, decoder.get());

    impl.decoder = std::move(decoder);
    impl.outputFormat = impl.decoder->outputFormat();
    impl.outputColor = readColorDescription(nullptr, impl.format, nullptr);
    impl.selectedIndex = index;
    impl.selectedName = candidate.name;
    impl.candidateHardware = candidate.hardware;
    const bool deviceAttached = impl.decoder->deviceAttached();
    // The software policy has been enforced by now, so it can be reported as fact. A device
    // attached to a candidate not marked as hardware does not prove where decoding happens, so
    // that case stays Unknown.
    impl.actual = impl.policy == DecoderPolicy::SoftwareCompatible ? DecoderAcceleration::Software
                  : candidate.hardware                             ? DecoderAcceleration::Hardware
                  : deviceAttached                                 ? DecoderAcceleration::Unknown
                                                                   : DecoderAcceleration::Software;
    impl.configured = true;
    impl.parameterSetsSent = false;

    const auto& color = impl.outputColor;
    diagnostics::log(fmt::format(
        "avcodec_decoder selected={} candidate={} hwaccel_requested={} actual={} policy={} codec={} output={} "
        "size={}x{} bit_depth={}/{} primaries={} transfer={} matrix={} range={} hdr={}",
        candidate.name, candidateKind(candidate), boolText(deviceAttached), decoderAccelerationName(impl.actual),
        decoderPolicyName(impl.policy), codecName(impl.format.codec()), pixelFormatName(impl.outputFormat),
        impl.format.width, impl.format.height, impl.format.lumaBitDepth, impl.format.chromaBitDepth,
        colorPrimariesName(color.primaries), transferFunctionName(color.transfer), ycbcrMatrixName(color.matrix),
        colorRangeName(color.range), boolText(isHdrTransfer(color.transfer))));
}

void VideoDecoder::enforceSoftwareDecoding(const DecoderCandidate& candidate, const FrameDecoder* decoder) const
{
    if (candidate.hardware || candidate.dxvaRequested || (decoder != nullptr && decoder->deviceAttached()))
        throw std::runtime_error("software decoder policy selected a hardware/VAAPI candidate");
    if (decoder != nullptr)
        diagnostics::log(fmt::format("avcodec_decoder software_enforcement candidate={} codec={} "
                                     "method=no_vaapi_device result=software",
                                     candidate.name, codecName(impl_->format.codec())));
}

std::vector<DecodedFrame> VideoDecoder::decode(std::span<const uint8_t> sample, int64_t time, int64_t duration)
{
    auto& impl = *impl_;
    if (!impl.configured)
        throw std::logic_error("video decoder is not configured");
    // Worked out from the length-prefixed form, before the start codes replace the prefixes.
    const bool keyframe = sampleContainsKeyframe(impl.format, sample);
    // Dropped samples yield an empty list, not an error.
    if (impl.waitForKeyframe) {
        if (!keyframe)
            return {};
        impl.waitForKeyframe = false;
    }
    if (impl.ffmpegDecoder)
        return impl.ffmpegDecoder->send(sample, time);
    return decodeWithFallback(sample, time, duration, keyframe);
}

std::vector<DecodedFrame> VideoDecoder::decodeWithFallback(std::span<const uint8_t> sample, int64_t time,
                                                           int64_t duration, bool keyframe)
{
    // Ends because each handled failure moves to a later candidate. After a keyframe failure the
    // same sample is retried; otherwise waitForKeyframe is now set and the next pass returns
    // nothing. When no candidate remains, the decoder's own exception is rethrown.
    for (;;) {
        if (impl_->waitForKeyframe)
            return {};
        try {
            return processInput(sample, time, duration, keyframe);
        } catch (const std::exception& failure) {
            if (!handleRuntimeFailure(keyframe, failure))
                throw;
        }
    }
}

// Returns false when the failed candidate was the last, and true once a later one is active. If
// later candidates exist but none activates, activateFrom throws and its exception replaces the
// original.
bool VideoDecoder::handleRuntimeFailure(bool keyframe, const std::exception& failure)
{
    auto& impl = *impl_;
    diagnostics::log(fmt::format("avcodec_decoder runtime_failure selected={} random_access={} reason={}",
                                 impl.selectedName, boolText(keyframe), failure.what()));
    if (impl.selectedIndex == noCandidate || impl.selectedIndex + 1 >= impl.candidates.size())
        return false;
    // Copied because activation clears selectedName.
    const std::string previous = impl.selectedName;
    activateFrom(impl.selectedIndex + 1);
    diagnostics::log(fmt::format("avcodec_decoder fallback from={} to={}", previous, impl.selectedName));
    if (!keyframe)
        impl.waitForKeyframe = true;
    return true;
}

std::vector<DecodedFrame> VideoDecoder::processInput(std::span<const uint8_t> sample, int64_t time,
                                                     int64_t duration, bool keyframe)
{
    auto& impl = *impl_;
    // Kept per thread so their capacity is reused from sample to sample. input may view either
    // one, so both must stay unchanged until the decoder call returns.
    thread_local std::vector<uint8_t> scratch;
    thread_local std::vector<uint8_t> withParameterSets;
    std::span<const uint8_t> input = toStartCodes(sample, impl.format.nalLengthSize, scratch);
    // The first sample after an activation carries the parameter sets in front. When a fallback
    // retries a sample, the flag has been cleared, so the new decoder gets them too.
    if (!impl.parameterSetsSent) {
        withParameterSets = buildSequenceHeader(impl.format);
        withParameterSets.insert(withParameterSets.end(), input.begin(), input.end());
        input = withParameterSets;
        impl.parameterSetsSent = true;
    }
    if (input.size() > std::numeric_limits<uint32_t>::max())
        throw std::runtime_error("compressed video sample is too large");
    // A zero or negative duration is passed as 1.
    auto frames = impl.decoder->decode(input, time, std::max<int64_t>(duration, 1), keyframe);
    for (auto& frame : frames)
        frame.arrivalTime = 0;
    return frames;
}

// Clears only what belongs to the active decoder. The format, candidates, selectedIndex and
// waitForKeyframe survive, which lets activation call this between attempts without losing its
// place in the list.
void VideoDecoder::teardown() noexcept
{
    auto& impl = *impl_;
    impl.decoder.reset();
    impl.selectedName.clear();
    impl.actual = DecoderAcceleration::Unknown;
    impl.candidateHardware = false;
    impl.configured = false;
    impl.parameterSetsSent = false;
}

} // namespace media
