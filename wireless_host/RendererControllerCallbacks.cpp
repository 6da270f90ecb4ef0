/*
 * Translates renderer requests into calls on one AirPlayCallback. The lambdas hold references and
 * no state of their own, so ordering between requests is left to that callback. Log text goes
 * straight to the channel, while a refused play request logs through the callback's own channel.
 */
#include "RendererControllerCallbacks.h"

#include "AirPlayCallback.h"
#include "PipeChannel.h"

namespace wireless_host {

RendererControllerCallbacks makeRendererControllerCallbacks(AirPlayCallback& callback, PipeChannel& channel)
{
    RendererControllerCallbacks callbacks;
    callbacks.play = [&callback](std::string_view url, double durationHint, double start, double volume, bool muted) {
        // MuteSpecified is set for both values, so an explicit unmute differs from a command that
        // says nothing about mute.
        const std::uint32_t mute = HubMuteFlags::MuteSpecified | (muted ? HubMuteFlags::Muted : 0u);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(url.data()), url.size());
        if (callback.sendMediaPlay(bytes, volume, start, mute, durationHint))
            return true;
        callback.channel().sendText(HubMessageType::HostLog, "dlna media play rejected: URL is not HTTP(S)");
        return false;
    };
    // Stop has no command of its own here: it is a media URL call with a null pointer and zero
    // length.
    callbacks.stop = [&callback] { callback.mediaUrl(nullptr, 0, 0); };
    callbacks.pause = [&callback] { callback.sendMediaControl(HubMessageType::MediaPause, 0); };
    callbacks.resume = [&callback] { callback.sendMediaControl(HubMessageType::MediaResume, 0); };
    callbacks.seek = [&callback](double position) { callback.seekTo(position); };
    // Flags of 0 change the volume without stating a mute value; setMute below sends both
    // together.
    callbacks.setVolume = [&callback](double volume) { callback.sendMediaVolume(volume, 0); };
    callbacks.setMute = [&callback](bool muted, double volume) {
        callback.sendMediaVolume(volume, HubMuteFlags::MuteSpecified | (muted ? HubMuteFlags::Muted : 0u));
    };
    callbacks.queryPosition = [&callback](double& duration, double& position, double& rate) {
        callback.playbackState(&duration, &position, &rate);
    };
    callbacks.log = [&channel](std::string_view text) { channel.sendText(HubMessageType::HostLog, text); };
    return callbacks;
}

} // namespace wireless_host
