// Hostile host messages: any header and payload reach the hub's checks and its dispatcher
// without harm; a rejected message only throws.
#include "HubProtocol.h"
#include "wireless/WirelessReceiverHub.h"

#include <cstring>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static capture::WirelessReceiverHub* hub = [] {
        auto* created = new capture::WirelessReceiverHub;
        HubMessageHeader connected = hub::makeHeader(HubMessageType::ClientConnected);
        hub::setText(connected.deviceId, "fuzz");
        created->dispatchMessage(connected, {});
        return created;
    }();
    if (size < hub::kHeaderSize)
        return 0;
    HubMessageHeader header = hub::decodeHeader(std::span<const std::uint8_t, hub::kHeaderSize>(data, hub::kHeaderSize));
    const std::span<const std::uint8_t> payload(data + hub::kHeaderSize, size - hub::kHeaderSize);
    header.payloadLength = static_cast<std::uint32_t>(payload.size());
    header.magic = hub::kMagic;
    header.version = hub::kVersion;
    if (!hub::isAcceptableHeaderFromHost(header))
        return 0;
    try {
        hub->dispatchMessage(header, payload);
    } catch (const std::runtime_error&) {
    }
    while (hub->takeMediaCommand().id != 0) {
    }
    return 0;
}
