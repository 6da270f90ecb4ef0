#pragma once
// The core's server of the wireless host: starts Tavrin.WirelessHost, serves it one named pipe
// (accepting only the process it started), reads its messages on a reader thread, writes the
// media stop request and the playback state on a writer thread, and keeps one stream per AirPlay
// sender plus the queue of relayed media commands. It never restarts the host by itself.
//
// Lock order: lifecycleMutex, clientsMutex, a stream's own mutexes. outboundMutex and
// pipeWriteMutex are never held together; the threads never take lifecycleMutex.
#include "HubProtocol.h"
#include "capture/ICaptureSession.h"
#include "wireless/MediaCommandQueue.h"
#include "wireless/WirelessAudioRenderer.h"
#include "wireless/WirelessClientStream.h"

#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/named_pipe.h"
#include "platform/process.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace capture {

struct WirelessHubOptions {
    platform::Clock* clock = nullptr; // the system clock when null
    // How long a stop waits for the host after setting the stop event, and after killing it.
    std::chrono::milliseconds hostExitWait{3000};
    std::chrono::milliseconds afterKillWait{1000};
    WirelessAudioRendererFactory rendererFactory; // the core's renderer when empty
};

class WirelessReceiverHub {
public:
    explicit WirelessReceiverHub(WirelessHubOptions options = {});
    ~WirelessReceiverHub();
    WirelessReceiverHub(const WirelessReceiverHub&) = delete;
    WirelessReceiverHub& operator=(const WirelessReceiverHub&) = delete;

    // Starts the host and both threads; does nothing while a started host is alive and
    // connected. Throws std::runtime_error with the reason.
    void start(const std::u16string& receiverName, const std::u16string& hostPath, std::uint32_t width,
               std::uint32_t height, std::uint32_t fps);
    void stop();
    bool isRunning();
    bool isReady() const { return ready_; }
    // The names of the current (or last) start, as given to the host.
    std::u16string pipeName();
    std::u16string stopEventName();

    // One message from the host; throws std::runtime_error for a message that ends the connection.
    void dispatchMessage(const HubMessageHeader& header, std::span<const std::uint8_t> payload);
    // The sender's stream, created when missing (and marked connected when asked); empty without
    // a device id.
    std::shared_ptr<WirelessClientStream> registerClient(const HubMessageHeader& header, bool connect);
    // The sender's stream only while it is connected.
    std::shared_ptr<WirelessClientStream> findClient(const HubMessageHeader& header);
    void disconnectAllClients();
    // Every connected sender, by name in UTF-16 code unit order.
    std::vector<WirelessClientInfo> clientList();
    // The connected stream of that id with one more session; throws when it is not connected.
    std::shared_ptr<WirelessClientStream> attachSession(const std::u16string& deviceId,
                                                        const CaptureSessionSettings& settings);

    MediaCommand takeMediaCommand();
    // Asks the host to stop the newest accepted media command; false when it cannot be asked.
    bool queueMediaStop();
    // Hands the player's newest state to the writer; false for values it refuses or no host.
    bool setPlaybackState(std::uint64_t commandId, double duration, double position, double rate);

private:
    void stopLocked();
    void endConnection();
    bool acceptHost(std::stop_token stop);
    void readerLoop(std::stop_token stop);
    void writerLoop(std::stop_token stop);
    std::shared_ptr<platform::pipe::PipeConnection> connection();

    void handleMediaPlay(const HubMessageHeader& header, std::span<const std::uint8_t> payload);
    void handleMediaStop(const HubMessageHeader& header);
    void handleMediaControl(const HubMessageHeader& header);
    void handleMediaVolume(const HubMessageHeader& header);
    bool pushMediaCommand(MediaCommand command);

    platform::Clock& clock_;
    const WirelessHubOptions options_;

    std::mutex lifecycleMutex_;
    std::mutex clientsMutex_;
    std::mutex pipeWriteMutex_;
    std::mutex outboundMutex_;
    std::condition_variable_any outboundSignal_;
    std::mutex connectionMutex_; // guards connection_ only; never held across I/O

    std::map<std::u16string, std::shared_ptr<WirelessClientStream>> clients_;
    MediaCommandQueue mediaCommands_;

    std::u16string receiverName_;
    std::u16string hostPath_;
    std::u16string pipeName_;
    std::u16string stopEventName_;
    std::jthread readerThread_;
    std::jthread writerThread_;
    platform::pipe::PipeServer pipe_;
    std::shared_ptr<platform::pipe::PipeConnection> connection_;
    platform::event::NamedEvent stopEvent_;
    std::unique_ptr<platform::process::Process> hostProcess_;
    std::atomic<std::uint32_t> hostProcessId_{0};

    std::atomic<bool> stopping_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> connectionEnded_{false};

    // Guarded by outboundMutex_.
    std::uint64_t playbackCommandId_ = 0;
    double playbackDuration_ = 0.0;
    double playbackPosition_ = 0.0;
    double playbackRate_ = 0.0;
    bool playbackPending_ = false;
    bool stopPending_ = false;
    std::uint64_t stopCommandId_ = 0;
    std::uint64_t lastStoppedCommandId_ = 0;
};

} // namespace capture
