/*
 * Drains the waiting headers one by one, checking each before it is handed on, and stops at the
 * first failure.
 */
#include "HubMessageReader.h"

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
            // A closed peer counts only once less than a header is left, so messages sent just
            // before closing are still handled.
            if (!peerClosed)
                return true;
            error = hub::kErrorBrokenPipe;
            return false;
        }
        // Peek has shown a whole header, so this read need not wait for the hub.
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

} // namespace wireless_host
