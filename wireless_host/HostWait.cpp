/*
 * Waits on the stop event and the parent process together, in slices of 50 ms, and polls the pipe
 * whenever a slice runs out. The first thing to end the wait is returned as a reason with an error
 * code and the time waited. Messages are handled on the calling thread, so a slow handler delays
 * the notice of a stop.
 */
#include "HostWait.h"

#include "HostOptions.h"
#include "PipeChannel.h"

#include "platform/wait_list.h"

namespace wireless_host {
namespace {

using namespace std::chrono_literals;

constexpr auto kMessagePollInterval = 50ms;
constexpr int kInvalidParameter = 87;

} // namespace

WaitEnd waitForStop(const std::string& stopEventName, const std::string& parentArgument,
                    platform::pipe::PipeConnection& pipe, const HubMessageHandler& handle, PipeChannel& channel)
{
    platform::event::NamedEvent stopEvent;
    const int stopError = platform::event::NamedEvent::open(stopEventName, stopEvent);
    platform::ProcessWatch parent;
    int parentError = 0;
    if (!parentArgument.empty()) {
        std::uint32_t processId = 0;
        // Text that is no process id is reported like a failed open. The wait then goes on with
        // the stop event alone.
        parentError = parseProcessId(parentArgument, processId) ? platform::ProcessWatch::open(processId, parent)
                                                                : kInvalidParameter;
    }

    platform::WaitList waits;
    // The stop event is added first, so it has index 0 whenever it is open.
    if (stopEvent.isOpen())
        waits.add(stopEvent);
    if (parent.isOpen())
        waits.add(parent);
    if (stopError != 0 || parentError != 0)
        channel.formatAndSend("wireless_host wait_handles stop_event={} stop_error={} parent={} parent_error={}",
                              stopEvent.isOpen(), stopError, parent.isOpen(), parentError);

    const auto start = std::chrono::steady_clock::now();
    WaitEnd end;
    // With nothing to wait on, the function returns at once and the pipe is not read.
    if (waits.empty()) {
        end.reason = "no_wait_handles";
    } else {
        for (;;) {
            const platform::WaitOutcome outcome = waits.wait(kMessagePollInterval);
            if (outcome.kind == platform::WaitOutcome::Kind::TimedOut) {
                if (int error = 0; !pollParentMessages(pipe, handle, error)) {
                    end = {"ipc_disconnected_or_protocol_error", error};
                    break;
                }
                continue;
            }
            if (outcome.kind == platform::WaitOutcome::Kind::Failed) {
                end = {"wait_failed", outcome.error};
            } else {
                // Index 0 is the parent when the stop event could not be opened, hence the extra
                // test.
                const bool isStop = stopEvent.isOpen() && outcome.index == 0;
                end = {isStop ? "stop_event" : "parent_exit", 0};
            }
            break;
        }
    }
    end.duration = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return end;
}

} // namespace wireless_host
