// The controllers' requests as changes of the media state. Each callback runs after the state
// lock is released, so a slow host never holds up another connection's reading of the state.
#include "DlnaRenderer.h"
#include "MediaTime.h"

namespace wireless_host::dlna {
namespace {

template <typename Callback, typename... Arguments>
void call(const Callback& callback, Arguments&&... arguments)
{
    if (callback)
        callback(std::forward<Arguments>(arguments)...);
}

struct PlayRequest {
    std::string url;
    double duration = 0;
    double start = 0;
    double volume = 1;
    bool muted = false;
};

} // namespace

MediaState DlnaRenderer::mediaState() const
{
    std::lock_guard lock(stateLock_);
    return state_;
}

void DlnaRenderer::setAvTransportUri(std::string uri, std::string metadata)
{
    bool wasStopped = false;
    {
        std::lock_guard lock(stateLock_);
        wasStopped = state_.transportState == "STOPPED";
        state_.transportState = "STOPPED";
        state_.avTransportUri = std::move(uri);
        state_.avTransportUriMetaData = std::move(metadata);
        state_.nextAvTransportUri.clear();
        state_.nextAvTransportUriMetaData.clear();
        state_.position = 0;
    }
    if (!wasStopped)
        call(callbacks_.stop);
    notifySubscribers("avtransport");
}

void DlnaRenderer::setNextAvTransportUri(std::string uri, std::string metadata)
{
    {
        std::lock_guard lock(stateLock_);
        state_.nextAvTransportUri = std::move(uri);
        state_.nextAvTransportUriMetaData = std::move(metadata);
    }
    notifySubscribers("avtransport");
}

DlnaRenderer::PlayResult DlnaRenderer::play(double* start)
{
    PlayRequest request;
    bool resume = false;
    {
        std::lock_guard lock(stateLock_);
        if (state_.avTransportUri.empty())
            return PlayResult::NoMedia;
        resume = state_.transportState == "PAUSED_PLAYBACK";
        state_.transportState = "PLAYING";
        if (!resume) {
            request = {state_.avTransportUri, trackDuration(state_.avTransportUri, state_.avTransportUriMetaData, 0),
                       state_.position, static_cast<double>(state_.volume), state_.muted};
        }
    }
    if (start)
        *start = request.start;
    if (resume)
        call(callbacks_.resume);
    else
        call(callbacks_.play, request.url, request.duration, request.start, request.volume, request.muted);
    notifySubscribers("avtransport");
    return resume ? PlayResult::Resumed : PlayResult::Played;
}

void DlnaRenderer::pause()
{
    {
        std::lock_guard lock(stateLock_);
        state_.transportState = "PAUSED_PLAYBACK";
    }
    call(callbacks_.pause);
    notifySubscribers("avtransport");
}

void DlnaRenderer::stopPlayback()
{
    {
        std::lock_guard lock(stateLock_);
        state_.transportState = "STOPPED";
    }
    call(callbacks_.stop);
    notifySubscribers("avtransport");
}

bool DlnaRenderer::next()
{
    PlayRequest request;
    {
        std::lock_guard lock(stateLock_);
        if (state_.nextAvTransportUri.empty())
            return false;
        state_.avTransportUri = std::move(state_.nextAvTransportUri);
        state_.avTransportUriMetaData = std::move(state_.nextAvTransportUriMetaData);
        state_.nextAvTransportUri.clear();
        state_.nextAvTransportUriMetaData.clear();
        state_.position = 0;
        state_.transportState = "PLAYING";
        request = {state_.avTransportUri, trackDuration(state_.avTransportUri, state_.avTransportUriMetaData, 0), 0,
                   static_cast<double>(state_.volume), state_.muted};
    }
    call(callbacks_.play, request.url, request.duration, request.start, request.volume, request.muted);
    notifySubscribers("avtransport");
    return true;
}

void DlnaRenderer::seek(double target)
{
    {
        std::lock_guard lock(stateLock_);
        state_.position = target;
    }
    call(callbacks_.seek, target);
    notifySubscribers("avtransport");
}

void DlnaRenderer::setVolume(float volume)
{
    {
        std::lock_guard lock(stateLock_);
        state_.volume = volume;
    }
    call(callbacks_.setVolume, static_cast<double>(volume));
    notifySubscribers("renderingcontrol");
}

void DlnaRenderer::setMute(bool muted)
{
    double volume = 1;
    {
        std::lock_guard lock(stateLock_);
        state_.muted = muted;
        volume = static_cast<double>(state_.volume);
    }
    call(callbacks_.setMute, muted, volume);
    notifySubscribers("renderingcontrol");
}

void DlnaRenderer::markStopped()
{
    {
        std::lock_guard lock(stateLock_);
        state_.transportState = "STOPPED";
        state_.position = 0;
    }
    // The host's main thread must not wait on subscribers (seconds each when one is gone): the
    // event goes out on the renderer's event thread, which stop joins.
    {
        std::lock_guard lock(stopEventLock_);
        stopEventPending_ = true;
    }
    stopEventWake_.notify_all();
}

void DlnaRenderer::stopEventLoop()
{
    std::unique_lock lock(stopEventLock_);
    while (true) {
        stopEventWake_.wait(lock, [this] { return stopEventPending_ || stopping_.load(std::memory_order_acquire); });
        if (!stopEventPending_)
            return;
        stopEventPending_ = false;
        lock.unlock();
        notifySubscribers("avtransport");
        lock.lock();
    }
}

} // namespace wireless_host::dlna
