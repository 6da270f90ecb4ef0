// Any bytes from the hub's end of the pipe reach the host's reader without harm: it applies
// the bare reports and stop requests it accepts and ends on anything else with 13, or with 109
// once the hub has closed its end.
#include "AirPlayCallback.h"
#include "HubMessageReader.h"
#include "PipeChannel.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The callback's lines go to a pipe nobody reads: a full queue drops them, as the host's does.
    // Kept for the whole run, never destroyed, as the writer may be blocked on that pipe.
    struct Rig {
        platform::pipe::PipeConnection hostEnd;
        platform::pipe::PipeConnection unread;
        std::unique_ptr<wireless_host::PipeChannel> channel;
        std::unique_ptr<wireless_host::AirPlayCallback> callback;
    };
    static Rig* rig = [] {
        auto* created = new Rig;
        if (platform::pipe::createPair(created->hostEnd, created->unread) != 0)
            std::abort();
        created->channel = std::make_unique<wireless_host::PipeChannel>(created->hostEnd);
        created->callback = std::make_unique<wireless_host::AirPlayCallback>(*created->channel);
        created->callback->mediaUrl("http://example.test/a.mp4", 1, 0);
        return created;
    }();
    wireless_host::AirPlayCallback* callback = rig->callback.get();

    platform::pipe::PipeConnection hostEnd;
    platform::pipe::PipeConnection hubEnd;
    if (platform::pipe::createPair(hostEnd, hubEnd) != 0)
        std::abort();
    for (std::size_t written = 0; written < size;) {
        const long n = hubEnd.write(data + written, size - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    hubEnd.close();
    int stops = 0;
    const auto handler = wireless_host::mediaRelayHandler(*callback, [&stops] { ++stops; });
    int error = 0;
    while (wireless_host::pollParentMessages(hostEnd, handler, error)) {
    }
    if (error != 13 && error != 109)
        std::abort();
    return 0;
}
