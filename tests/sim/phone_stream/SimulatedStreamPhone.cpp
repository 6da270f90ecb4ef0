/*
 * Plays the phone as a state machine driven by host bytes. receiveFromHost() cuts the input into
 * packets; an answer that matches the latest sync request moves step_ on and sends the next
 * request, from the first ping to "go! ", after which frames can flow. sendFrames() is tried at
 * the events that could unblock it and spends one credit per video frame. Output passes through
 * queue() into outgoing_, which takeOutgoing() drains. There is no lock here, so callers must not
 * overlap their calls.
 */
#include "sim/phone_stream/SimulatedStreamPhone.h"

#include "sim/phone_stream/PhoneWire.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

namespace sim {

namespace {

constexpr std::int32_t kNanosecondTimescale = 1000000000;
constexpr std::uint16_t kOrientationAttachmentIndex = 29;

std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

std::uint64_t readLe64(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint64_t{readLe32(bytes, at)} | std::uint64_t{readLe32(bytes, at + 4)} << 32;
}

std::string readCode(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return {static_cast<char>(bytes[at + 3]), static_cast<char>(bytes[at + 2]), static_cast<char>(bytes[at + 1]),
            static_cast<char>(bytes[at])};
}

// A CoreMedia time in 24 bytes: value, timescale, flags and a zero epoch. Flag 1 marks it valid,
// so cmTime(0, 0, 0) stands for no time at all.
std::vector<std::uint8_t> cmTime(std::int64_t value, std::int32_t timescale, std::uint32_t flags = 1)
{
    return PhoneWire()
        .u64(static_cast<std::uint64_t>(value))
        .u32(static_cast<std::uint32_t>(timescale))
        .u32(flags)
        .u64(0)
        .take();
}

std::vector<std::uint8_t> withLength(PhoneWire&& body)
{
    // The size is read before take() empties the body, because the chain up to a call is evaluated
    // before that call's arguments.
    return PhoneWire().u32(static_cast<std::uint32_t>(4 + body.size())).bytes(body.take()).take();
}

// Needs at least 8 bytes, which receiveFromHost() guarantees. An asyn or rply too short for its
// 20-byte header keeps only its magic and length, so its id stays 0 and its subtype empty.
HostPacket parseHostPacket(std::span<const std::uint8_t> packet)
{
    HostPacket parsed;
    parsed.length = packet.size();
    parsed.magic = readCode(packet, 4);
    if (parsed.magic == "asyn" && packet.size() >= 20) {
        parsed.id = readLe64(packet, 8);
        parsed.subtype = readCode(packet, 16);
        parsed.data.assign(packet.begin() + 20, packet.end());
    } else if (parsed.magic == "rply" && packet.size() >= 20) {
        parsed.id = readLe64(packet, 8);
        parsed.data.assign(packet.begin() + 20, packet.end());
    }
    return parsed;
}

} // namespace

SimulatedStreamPhone::SimulatedStreamPhone(StreamPhoneOptions options) : options_(std::move(options))
{
    // sendVideoFrame() picks pictures modulo their count, so an empty fixture would divide by
    // zero. Only the pointer is kept: the fixture must outlive the phone.
    if (options_.video == nullptr || options_.video->accessUnits.empty()) {
        throw std::invalid_argument("the simulated phone needs a video fixture");
    }
}

void SimulatedStreamPhone::start()
{
    sendPing();
}

void SimulatedStreamPhone::sendPing()
{
    // pinged_ limits the phone to one greeting, whether start() or the host's ping came first.
    if (!options_.noPing && !pinged_) {
        pinged_ = true;
        queue(PhoneWire().u32(16).code("ping").u32(0).u32(1).take());
    }
}

void SimulatedStreamPhone::receiveFromHost(std::span<const std::uint8_t> bytes)
{
    incoming_.insert(incoming_.end(), bytes.begin(), bytes.end());
    std::size_t offset = 0;
    // A packet may arrive in pieces: with 12 bytes of a 20-byte packet the loop stops, and the
    // bytes wait in incoming_ for the next call.
    while (incoming_.size() - offset >= 8) {
        const std::uint32_t length = readLe32(incoming_, offset);
        // A length of 0 would never advance the offset, and anything below 8 cannot hold the code.
        if (length < 8) {
            throw std::runtime_error("host sent a packet of length " + std::to_string(length));
        }
        if (incoming_.size() - offset < length) {
            break;
        }
        HostPacket packet = parseHostPacket(std::span(incoming_).subspan(offset, length));
        offset += length;
        // Recorded before handling, so packets that a silent phone ignores still show up in
        // received().
        received_.push_back(packet);
        handleHostPacket(packet);
    }
    incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::vector<std::uint8_t> SimulatedStreamPhone::takeOutgoing(std::size_t maxBytes)
{
    if (maxBytes >= outgoing_.size()) {
        return std::move(outgoing_);
    }
    std::vector<std::uint8_t> head(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(maxBytes));
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + static_cast<std::ptrdiff_t>(maxBytes));
    return head;
}

std::vector<std::string> SimulatedStreamPhone::replySequence() const
{
    std::vector<std::string> sequence;
    for (const HostPacket& packet : received_) {
        sequence.push_back(packet.subtype.empty() ? packet.magic : packet.magic + ":" + packet.subtype);
    }
    return sequence;
}

void SimulatedStreamPhone::handleHostPacket(const HostPacket& packet)
{
    if (options_.noPing || silent_) {
        return;
    }
    if (packet.magic == "ping") {
        sendPing(); // a host that greets first is answered in kind
        // Only the first host ping opens the handshake; later ones find step_ moved on. If the
        // host spoke first, the phone's ping is already queued ahead of this request.
        if (step_ == Step::AwaitPing) {
            sendSync("cwpa", 1, PhoneWire().u64(options_.deviceAudioClock).take(), Step::AwaitCwpa);
        }
    } else if (packet.magic == "rply") {
        handleReply(packet);
    } else if (packet.magic == "asyn") {
        handleAsyn(packet);
    }
}

void SimulatedStreamPhone::handleReply(const HostPacket& packet)
{
    // Each request takes a new id, so a repeated or late answer to an earlier one is dropped here
    // and cannot skip a step.
    if (packet.id != pendingCorrelation_) {
        return; // an answer to nothing the phone asked
    }
    const auto clockIn = [&packet] { return packet.data.size() >= 8 ? readLe64(packet.data, 0) : 0; };
    switch (step_) {
    case Step::AwaitCwpa:
        hostAudioClock_ = clockIn();
        if (options_.audio) {
            sendSync("afmt", options_.deviceAudioClock, audioStreamDescription(), Step::AwaitAfmt);
            break;
        }
        // Without audio the format request is left out and the video clock follows at once.
        [[fallthrough]];
    case Step::AwaitAfmt: {
        // Phones follow the video clock with a description of the stream; the host reads only the clock.
        std::vector<std::vector<std::uint8_t>> entries{
            wireEntry(wireStringKey("ScreenLatency"), wireFloat64(0.04))};
        sendSync("cvrp", 1, PhoneWire().u64(options_.deviceVideoClock).bytes(wireDictionary(entries)).take(),
                 Step::AwaitCvrp);
        break;
    }
    case Step::AwaitCvrp:
        hostVideoClock_ = clockIn();
        // From here two requests are addressed to clocks the host named: clok goes to its video
        // clock, time to the one clok returned.
        sendSync("clok", *hostVideoClock_, {}, Step::AwaitClok);
        break;
    case Step::AwaitClok:
        hostClokClock_ = clockIn();
        sendSync("time", *hostClokClock_, {}, Step::AwaitTime);
        break;
    case Step::AwaitTime:
        timeRecord_ = packet.data;
        sendSync("skew", options_.deviceAudioClock, {}, Step::AwaitSkew);
        break;
    case Step::AwaitSkew: {
        // The 8 bytes are the bit pattern of a double, not an integer, hence the copy; a shorter
        // answer gives 0.0.
        const std::uint64_t bits = clockIn();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        skew_ = value;
        sendSync("go! ", options_.deviceVideoClock, {}, Step::AwaitGo);
        break;
    }
    case Step::AwaitGo:
        // Must come before sendFrames(), which does nothing in any other step. Needs that arrived
        // during the handshake are already in credit_, so with video started three of them release
        // up to three frames here.
        step_ = Step::Streaming;
        sendFrames();
        break;
    case Step::AwaitStop: step_ = Step::Stopped; break;
    case Step::AwaitPing:
    case Step::Streaming:
    case Step::Stopped: break;
    }
}

void SimulatedStreamPhone::handleAsyn(const HostPacket& packet)
{
    if (packet.subtype == "need") {
        ++needsReceived_;
        ++credit_;
        sendFrames();
    } else if (packet.subtype == "hpd1") {
        videoStarted_ = true;
        // Each video start makes the next frame carry the format description again.
        formatPending_ = true;
        sendFrames();
    } else if (packet.subtype == "hpa1") {
        audioStarted_ = true;
    } else if (packet.subtype == "hpa0" || packet.subtype == "hpd0") {
        const bool audio = packet.subtype == "hpa0";
        (audio ? audioStarted_ : videoStarted_) = false;
        ++stopMessagesSeen_;
        // Both stop kinds share the counter, so the release held back is that of the second stop
        // message, audio or video.
        if (!(options_.missingSecondRels && stopMessagesSeen_ == 2)) {
            ++releasesSent_;
            sendAsyn("rels", audio ? options_.deviceAudioClock : options_.deviceVideoClock, {});
        }
    }
}

void SimulatedStreamPhone::sendSync(std::string_view subtype, std::uint64_t clockId,
                                    std::span<const std::uint8_t> fields, Step next)
{
    pendingCorrelation_ = nextCorrelation_++;
    queue(withLength(std::move(
        PhoneWire().code("sync").u64(clockId).code(subtype).u64(pendingCorrelation_).bytes(fields))));
    step_ = next;
}

void SimulatedStreamPhone::sendAsyn(std::string_view subtype, std::uint64_t clockId,
                                    std::span<const std::uint8_t> payload)
{
    queue(withLength(std::move(PhoneWire().code("asyn").u64(clockId).code(subtype).bytes(payload))));
}

void SimulatedStreamPhone::queue(std::vector<std::uint8_t> packet)
{
    if (!silent_) {
        outgoing_.insert(outgoing_.end(), packet.begin(), packet.end());
    }
}

// Returns true when sendFrames() must stop. The index is the number of frames already sent, so
// silenceAfterFrames = 3 lets frames 0 to 2 out; an unset option equals no index.
bool SimulatedStreamPhone::faultBefore(std::size_t frameIndex)
{
    if (options_.silenceAfterFrames == frameIndex) {
        silent_ = true;
        return true;
    }
    if (options_.badLengthAfterFrames == frameIndex) {
        options_.badLengthAfterFrames.reset();
        // These are 20 bytes, whatever length they claim. There is no return here, so the stream
        // goes on behind them.
        queue(PhoneWire().u32(options_.badLengthValue).code("asyn").u64(options_.deviceVideoClock).code("feed").take());
    }
    if (options_.cutMidPacketAfterFrames == frameIndex) {
        sendVideoFrame();
        // Drops the later half of the packet just queued: of 1001 bytes 501 stay. silent_ is set
        // only afterwards, since queue() would have dropped the whole packet.
        outgoing_.resize(outgoing_.size() - (outgoing_.size() - framesBytesMark_) / 2);
        silent_ = true;
        return true;
    }
    return false;
}

void SimulatedStreamPhone::sendFrames()
{
    // The conditions must hold together but can come true in different orders, so the go answer,
    // need and hpd1 each call this.
    while (step_ == Step::Streaming && videoStarted_ && credit_ > 0 && !silent_ &&
           (!options_.frameLimit || framesSent_ < *options_.frameLimit)) {
        if (faultBefore(framesSent_)) {
            return;
        }
        --credit_;
        sendVideoFrame();
        // Audio rides along with video, one buffer per frame, and costs no credit.
        if (options_.audio && audioStarted_) {
            sendAudioBuffer();
        }
        // framesSent_ already counts this frame: with 5 the stop request follows the fifth.
        // Leaving Streaming keeps later needs from releasing more.
        if (options_.phoneStopAfterFrames == framesSent_) {
            sendSync("stop", options_.deviceVideoClock, {}, Step::AwaitStop);
            return;
        }
    }
}

void SimulatedStreamPhone::sendVideoFrame()
{
    if (const auto change = options_.orientationAtFrame.find(framesSent_); change != options_.orientationAtFrame.end()) {
        orientation_ = change->second;
    }
    const VideoFixture& video = *options_.video;
    const std::vector<std::uint8_t>& picture = video.accessUnits[framesSent_ % video.accessUnits.size()];
    // Whole nanoseconds, rounded down: at 60 frames per second 16666666, so frame 3 is presented
    // at 49999998.
    const std::int64_t frameDuration = kNanosecondTimescale / video.info.frameRate;
    const auto presentation = static_cast<std::int64_t>(framesSent_) * frameDuration;

    PhoneWire buffer;
    buffer.code("sbuf");
    buffer.bytes(wireChunk("opts", cmTime(presentation, kNanosecondTimescale)));
    buffer.bytes(wireChunk("stia", PhoneWire()
                                      .bytes(cmTime(frameDuration, kNanosecondTimescale))
                                      .bytes(cmTime(presentation, kNanosecondTimescale))
                                      .bytes(cmTime(0, 0, 0))
                                      .take()));
    buffer.bytes(wireChunk("sdat", picture));
    buffer.bytes(wireChunk("nsmp", PhoneWire().u32(1).take()));
    buffer.bytes(wireChunk("ssiz", PhoneWire().u32(static_cast<std::uint32_t>(picture.size())).take()));
    if (formatPending_) {
        buffer.bytes(wireChunk("fdsc", videoFormatDescription()));
        formatPending_ = false;
    }
    buffer.bytes(wireChunk("satt", PhoneWire()
                                      .bytes(wireEntry(wireStringKey("DependsOnOthers"), wireChunk("bulv", PhoneWire().u8(0).take())))
                                      .bytes(wireEntry(wireIndexKey(kOrientationAttachmentIndex), wireInt32(static_cast<std::int32_t>(orientation_))))
                                      .take()));
    buffer.bytes(wireChunk("sary", wireDictionary({})));
    const std::vector<std::uint8_t> sampleBuffer = buffer.take();
    // Lets faultBefore() work out the size of this packet; the mark holds only until outgoing_ is
    // next drained.
    framesBytesMark_ = outgoing_.size();
    sendAsyn("feed", options_.deviceVideoClock,
             PhoneWire().u32(static_cast<std::uint32_t>(4 + sampleBuffer.size())).bytes(sampleBuffer).take());
    ++framesSent_;
}

void SimulatedStreamPhone::sendAudioBuffer()
{
    const std::uint32_t frames = kAudioSampleRate / options_.video->info.frameRate;
    // At 60 frames per second a buffer holds 800 samples; buffer 2 then starts at sample 1600, so
    // the tone runs on without a jump between buffers.
    const std::uint64_t first = static_cast<std::uint64_t>(audioPacketsSent_) * frames;
    PhoneWire pcm;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const double phase = 2.0 * std::numbers::pi * 440.0 * static_cast<double>(first + n) / kAudioSampleRate;
        const auto sample = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(phase)));
        // The same sample goes to both channels, 4 bytes in all, which is the single size that
        // ssiz gives for the whole buffer.
        pcm.u16(static_cast<std::uint16_t>(sample)).u16(static_cast<std::uint16_t>(sample));
    }
    PhoneWire buffer;
    buffer.code("sbuf");
    buffer.bytes(wireChunk("stia", PhoneWire()
                                      .bytes(cmTime(1, kAudioSampleRate))
                                      .bytes(cmTime(static_cast<std::int64_t>(first), kAudioSampleRate))
                                      .bytes(cmTime(0, 0, 0))
                                      .take()));
    buffer.bytes(wireChunk("sdat", pcm.take()));
    buffer.bytes(wireChunk("nsmp", PhoneWire().u32(frames).take()));
    buffer.bytes(wireChunk("ssiz", PhoneWire().u32(4).take()));
    // Only the phone's first audio buffer describes its format; a later hpa1 does not bring it
    // back.
    if (audioPacketsSent_ == 0) {
        buffer.bytes(wireChunk("fdsc", audioFormatDescription()));
    }
    const std::vector<std::uint8_t> sampleBuffer = buffer.take();
    sendAsyn("eat!", options_.deviceAudioClock,
             PhoneWire().u32(static_cast<std::uint32_t>(4 + sampleBuffer.size())).bytes(sampleBuffer).take());
    ++audioPacketsSent_;
}

std::vector<std::uint8_t> SimulatedStreamPhone::videoFormatDescription() const
{
    const VideoFixture& video = *options_.video;
    const bool hevc = std::string_view(video.info.codec) == "hvc1";
    const std::vector<std::vector<std::uint8_t>> atoms{
        wireEntry(wireStringKey(hevc ? "hvcC" : "avcC"), wireChunk("datv", video.configurationRecord))};
    const std::vector<std::vector<std::uint8_t>> extensions{
        wireEntry(wireIndexKey(49), wireInt32(0)),
        wireEntry(wireStringKey("FormatName"), wireChunk("strv", hevc ? "HEVC" : "H.264")),
        wireEntry(wireStringKey("SampleDescriptionExtensionAtoms"), wireDictionary(atoms)),
    };
    const std::uint32_t width = options_.zeroDimensions ? 0 : video.info.width;
    const std::uint32_t height = options_.zeroDimensions ? 0 : video.info.height;
    return PhoneWire()
        .bytes(wireChunk("mdia", PhoneWire().code("vide").take()))
        .bytes(wireChunk("vdim", PhoneWire().u32(width).u32(height).take()))
        .bytes(wireChunk("codc", PhoneWire().code(video.info.codec).take()))
        .bytes(wireChunk("extn", wireDictionary(extensions)))
        .take();
}

std::vector<std::uint8_t> SimulatedStreamPhone::audioFormatDescription() const
{
    return PhoneWire()
        .bytes(wireChunk("mdia", PhoneWire().code("soun").take()))
        .bytes(wireChunk("asbd", audioStreamDescription()))
        .take();
}

// Forty bytes in the field order of Core Audio's AudioStreamBasicDescription, used both for the
// afmt request and inside the audio format description. The numbers must agree with
// sendAudioBuffer(): 2 channels of 16 bits make 4 bytes per frame, with one frame per packet.
std::vector<std::uint8_t> SimulatedStreamPhone::audioStreamDescription() const
{
    constexpr std::uint32_t kSignedIntegerPacked = 12;
    return PhoneWire()
        .f64(kAudioSampleRate)
        .code("lpcm")
        .u32(kSignedIntegerPacked)
        .u32(4)
        .u32(1)
        .u32(4)
        .u32(kAudioChannels)
        .u32(16)
        .u32(0)
        .take();
}

} // namespace sim
