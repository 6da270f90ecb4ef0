#pragma once
// The second thread of a wired capture: takes samples from the run's queue, decodes them, turns
// the pictures to the phone's orientation and publishes the newest one. Decoder-policy switches
// are applied at keyframes without interrupting the stream.
#include "capture/DecoderSwitchState.h"
#include "capture/VideoQueue.h"
#include "media/DecodedFrame.h"
#include "media/VideoDecoder.h"
#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace capture {

// The session fields the worker writes, handed out under the session's status mutex.
struct PublishedVideoStatus {
    std::shared_ptr<const media::DecodedFrame>& latestFrame;
    std::uint32_t& width;
    std::uint32_t& height;
    double& latencyMs;
};

// What the worker needs of its session.
class VideoWorkerSession {
public:
    virtual ~VideoWorkerSession() = default;
    virtual DecoderSwitchState& decoderSwitch() = 0;
    virtual std::u16string_view productType() const = 0;
    // Runs `change` under the status mutex.
    virtual void updateVideoStatus(const std::function<void(PublishedVideoStatus&)>& change) = 0;
    virtual void setProtectedContent(bool detected) = 0;
};

using VideoDecoderFactory = std::function<std::unique_ptr<media::VideoDecoder>(media::DecoderPolicy)>;

struct VideoWorkerShared {
    VideoSampleQueue& queue;
    // Moved on by the streaming loop after it emptied the queue for a fast reconnect.
    std::atomic<std::uint32_t>& fastReconnectGeneration;
    // Set by the worker when a native-mode picture has no orientation.
    std::atomic<bool>& orientationMissing;
    VideoWorkerFailure& failure;
};

struct VideoWorkerOptions {
    std::string deviceFingerprint;
    platform::Clock* clock = nullptr;   // the system clock when none
    VideoDecoderFactory decoderFactory; // media::VideoDecoder of this machine when empty
};

// The thread body. Never throws: a failure is handed over through `shared.failure`.
void runVideoWorker(std::stop_token stop, VideoWorkerSession& session, VideoWorkerShared shared,
                    VideoWorkerOptions options);

// Equal for the decoder: media type, audio description, codec code and raw extensions aside.
bool sameDecoderFormat(const media::FormatDescription& left, const media::FormatDescription& right);

} // namespace capture
