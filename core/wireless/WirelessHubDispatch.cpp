// The hub's handling of the host's messages and its table of AirPlay senders.
#include "wireless/WirelessReceiverHub.h"

#include "api/Utf16.h"
#include "log/DiagnosticLog.h"
#include "log/LogFingerprint.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace capture {
namespace {

// A MirrorState message carries the state itself in header.flags, so 0, 1 and 2 pass and 3 makes
// dispatchMessage throw.
constexpr std::uint32_t kMaxMirrorState = 2;
constexpr std::uint16_t kAudioBitsPerSample = 16;
constexpr std::uint16_t kMaxAudioChannels = 8;
constexpr std::uint32_t kMinAudioRate = 8000;
constexpr std::uint32_t kMaxAudioRate = 192000;

std::u16string textOf(std::string_view field)
{
    return api::toUtf16(field);
}

// Text that cannot be converted becomes an empty string, so a bad name or id cannot stop a log
// line from being written.
std::string utf8(const std::u16string& text)
{
    return api::toUtf8(text).value_or(std::string());
}

// Accepts whole frames of 16-bit samples. Stereo takes 2 * 2 = 4 bytes a frame, so 4096 bytes pass
// while 4098 leave a remainder of 2 and fail. The channel test has to stay ahead of the modulo,
// because zero channels would divide by zero.
bool isPlayableAudio(const HubMessageHeader& h, std::size_t payloadSize)
{
    return payloadSize > 0 && h.bitsPerSample == kAudioBitsPerSample && h.channels >= 1 && h.channels <= kMaxAudioChannels
        && h.sampleRate >= kMinAudioRate && h.sampleRate <= kMaxAudioRate && payloadSize % (2u * h.channels) == 0;
}

// Plain code-unit order: a prefix sorts first, the first differing unit decides.
bool byRemoteName(const WirelessClientInfo& a, const WirelessClientInfo& b)
{
    return a.remoteName < b.remoteName;
}

} // namespace

// Runs on the reader thread, once for each message. An exception thrown here leaves readerLoop,
// which ends the connection and disconnects the senders, so throwing is kept for messages that
// break the protocol. Input that can be skipped, such as unplayable audio or a frame from an
// unknown sender, is dropped and the loop goes on.
void WirelessReceiverHub::dispatchMessage(const HubMessageHeader& header, std::span<const std::uint8_t> payload)
{
    switch (static_cast<HubMessageType>(header.type)) {
    case HubMessageType::Ready:
        ready_ = true;
        diagnostics::log("wireless_hub ready");
        return;
    case HubMessageType::ClientConnected:
        if (auto stream = registerClient(header, true)) {
            const auto identity = stream->identity();
            diagnostics::log(fmt::format("wireless_hub connected id_fp={} name_fp={}",
                                         anonymizeForLog(utf8(identity.deviceId)), anonymizeForLog(utf8(identity.remoteName))));
        }
        return;
    case HubMessageType::ClientDisconnected:
        // registerClient without connecting also returns a stream that is already disconnected,
        // which findClient would hide. A message with an empty name keeps the name the stream
        // already has.
        if (auto stream = registerClient(header, false)) {
            const std::u16string name = textOf(hub::readText(header.remoteName));
            stream->setConnected(name.empty() ? stream->remoteName() : name, false);
            diagnostics::log(fmt::format("wireless_hub disconnected id_fp={}", anonymizeForLog(utf8(stream->deviceId()))));
        }
        return;
    case HubMessageType::VideoFrame:
        // Video does not register a sender: frames for an unknown or disconnected device are
        // dropped without a log line.
        if (auto stream = findClient(header))
            stream->publishVideoFrame(header, payload);
        return;
    case HubMessageType::AudioFrame:
        // Unlike video, a playable audio frame registers its sender and marks it connected, even
        // if no ClientConnected message came first.
        if (isPlayableAudio(header, payload.size()))
            if (auto stream = registerClient(header, true))
                stream->pushAudioFrame(header, payload);
        return;
    case HubMessageType::HostLog:
        // The text is bounded by the payload's length, so the host need not send a terminator.
        diagnostics::log("airplay_host: "
                         + std::string(reinterpret_cast<const char*>(payload.data()), payload.size()));
        return;
    case HubMessageType::DeviceMetadata:
        // Metadata may arrive before the connect message: it creates the stream if needed but
        // leaves its connected state alone.
        if (auto stream = registerClient(header, false)) {
            stream->setMetadata(textOf(hub::readText(header.model)), textOf(hub::readText(header.osVersion)));
            const auto identity = stream->identity();
            diagnostics::log(fmt::format("wireless_hub metadata id_fp={} model={} os={}",
                                         anonymizeForLog(utf8(identity.deviceId)), utf8(identity.model),
                                         utf8(identity.osVersion)));
        }
        return;
    case HubMessageType::MediaPlay:
        handleMediaPlay(header, payload);
        return;
    case HubMessageType::MediaStop:
        handleMediaStop(header);
        return;
    case HubMessageType::PlaybackState:
        // Playback state travels from the hub to the host, written by writerLoop, so receiving one
        // is a protocol error.
        throw std::runtime_error("unexpected playback state from wireless host");
    case HubMessageType::MediaPause:
    case HubMessageType::MediaResume:
    case HubMessageType::MediaSeek:
        // One handler serves the three types and reads header.type again to tell them apart.
        handleMediaControl(header);
        return;
    case HubMessageType::MediaVolume:
        handleMediaVolume(header);
        return;
    case HubMessageType::MirrorState:
        if (!payload.empty() || header.flags > kMaxMirrorState)
            throw std::runtime_error("invalid mirror state");
        if (auto stream = findClient(header))
            stream->setMirrorState(header.flags);
        return;
    case HubMessageType::MirrorGeometry:
        // The geometry is read from the header's own fields, so any payload means a malformed
        // message.
        if (!payload.empty())
            throw std::runtime_error("invalid mirror geometry payload");
        if (auto stream = findClient(header))
            stream->setGeometry(header);
        return;
    case HubMessageType::MediaStopRequest:
        // This type is also sent by the hub alone; the break leads to the same throw as a value
        // that matches no case.
        break;
    }
    throw std::runtime_error("unknown wireless IPC message type");
}

// Finds or creates the stream for the header's device id; the result is null when that id is
// empty. Being registered is not the same as being connected: with connect false, a new stream is
// stored without a setConnected call.
std::shared_ptr<WirelessClientStream> WirelessReceiverHub::registerClient(const HubMessageHeader& header, bool connect)
{
    const std::u16string deviceId = textOf(hub::readText(header.deviceId));
    if (deviceId.empty()) {
        diagnostics::log("wireless_hub rejected message without device id");
        return nullptr;
    }
    const std::u16string remoteName = textOf(hub::readText(header.remoteName));
    std::shared_ptr<WirelessClientStream> stream;
    {
        std::lock_guard clients(clientsMutex_);
        // For a new id the lookup inserts an empty slot. It is filled under the same lock because
        // findClient and attachSession dereference entries without a null check.
        auto& slot = clients_[deviceId];
        if (!slot)
            slot = std::make_shared<WirelessClientStream>(deviceId, remoteName, clock_,
                                                          options_.rendererFactory ? options_.rendererFactory
                                                                                   : systemAudioRendererFactory());
        stream = slot;
    }
    // Called after clientsMutex_ is released, so the stream's own work does not hold up lookups of
    // other senders.
    if (connect)
        stream->setConnected(remoteName, true);
    return stream;
}

// Pure lookup that creates nothing. An empty id, an unknown id and a disconnected sender all give
// null, which callers treat as a reason to drop the message.
std::shared_ptr<WirelessClientStream> WirelessReceiverHub::findClient(const HubMessageHeader& header)
{
    const std::u16string deviceId = textOf(hub::readText(header.deviceId));
    if (deviceId.empty())
        return nullptr;
    std::lock_guard clients(clientsMutex_);
    const auto found = clients_.find(deviceId);
    if (found == clients_.end() || !found->second->isConnected())
        return nullptr;
    return found->second;
}

// Copies the pointers under the lock and calls the streams after it. The entries stay in clients_,
// so a device that comes back gets its earlier stream again.
void WirelessReceiverHub::disconnectAllClients()
{
    std::vector<std::shared_ptr<WirelessClientStream>> streams;
    {
        std::lock_guard clients(clientsMutex_);
        for (const auto& [id, stream] : clients_)
            streams.push_back(stream);
    }
    for (const auto& stream : streams)
        stream->setConnected(stream->remoteName(), false);
}

std::vector<WirelessClientInfo> WirelessReceiverHub::clientList()
{
    std::vector<std::shared_ptr<WirelessClientStream>> streams;
    {
        std::lock_guard clients(clientsMutex_);
        for (const auto& [id, stream] : clients_)
            streams.push_back(stream);
    }
    std::vector<WirelessClientInfo> list;
    for (const auto& stream : streams)
        if (stream->isConnected())
            list.push_back(stream->identity());
    // Code-unit order puts capitals first: "Zoe" comes before "anna", as Z is 0x5A and a is 0x61.
    // Senders with equal names have no fixed order between them.
    std::sort(list.begin(), list.end(), byRemoteName);
    return list;
}

// Lookup and connected check share one lock. A missing and a disconnected device raise the same
// exception, so the caller cannot tell them apart.
std::shared_ptr<WirelessClientStream> WirelessReceiverHub::attachSession(const std::u16string& deviceId,
                                                                        const CaptureSessionSettings& settings)
{
    std::shared_ptr<WirelessClientStream> stream;
    {
        std::lock_guard clients(clientsMutex_);
        const auto found = clients_.find(deviceId);
        if (found == clients_.end() || !found->second->isConnected())
            throw std::runtime_error("AirPlay device is no longer connected");
        stream = found->second;
    }
    stream->addSession(settings);
    return stream;
}

} // namespace capture
