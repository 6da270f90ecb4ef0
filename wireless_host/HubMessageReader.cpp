#include "HubMessageReader.h"

#include "AirPlayCallback.h"

#include "wireless/HubPipeChannel.h"

namespace wireless_host {

bool pollParentMessages(platform::pipe::PipeConnection& pipe, const HubMessageHandler& handle, int& error)
{
    error = 0;
    for (;;) {
        std::size_t waiting = 0;
        bool peerClosed = false;
        if (const int failure = pipe.peek(waiting, peerClosed); failure != 0) {
            error = failure;
            return false;
        }
        if (waiting < hub::kHeaderSize) {
            if (!peerClosed)
                return true;
            error = hub::kErrorBrokenPipe;
            return false;
        }
        hub::PipeByteChannel reader(pipe);
        HubMessageHeader header{};
        if (!hub::readHeader(reader, header)) {
            error = hub::kErrorBrokenPipe;
            return false;
        }
        if (!hub::isAcceptableHeaderFromHub(header)) {
            error = hub::kErrorInvalidData;
            return false;
        }
        handle(header);
    }
}

HubMessageHandler mediaRelayHandler(AirPlayCallback& callback, std::function<void()> onStopAccepted)
{
    return [&callback, onStopAccepted = std::move(onStopAccepted)](const HubMessageHeader& header) {
        if (header.type == static_cast<std::uint16_t>(HubMessageType::PlaybackState)) {
            callback.applyPlaybackState(header);
        } else if (callback.applyStopRequest(header.commandId) && onStopAccepted) {
            onStopAccepted();
        }
    };
}

} // namespace wireless_host
