#pragma once
// A phone's CoreDevice services behind RSD as the HID session uses them: a display service whose
// video stream sends packets to the receiver (the first after a chosen delay, then one per
// interval, silent after a chosen count), or refuses with 9021, or is missing; Universal HID of
// both kinds that decodes each 58-byte report to its contacts, records keyboard states and
// buttons, closes its connection on a second connected-services request, may lack the main
// touchscreen, and answers PING late or not at all.
#include "session/HidSessionServices.h"
#include "sim/hid/RecordingHid.h"
#include "sim/pasteboard/ScriptedPasteboard.h"

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin::sim {

struct ReceivedContact {
    int slot = 0;
    bool touching = false;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
};

// The contacts of one 58-byte touchscreen report; ValueError for anything else.
std::vector<ReceivedContact> decodeTouchscreenReport(const std::vector<std::uint8_t>& report);

// What the phone's HID services took, in order.
struct HidPhoneRecord {
    struct Report {
        int connection = 0;
        std::uint64_t surface = 0;
        std::vector<ReceivedContact> contacts;
    };
    std::vector<Report> reports;
    std::vector<std::vector<std::uint8_t>> keyboardStates;
    // The Indigo service's opening, buttons and close.
    std::vector<HidCall> buttonCalls;
    std::vector<std::string> events; // "open:<name>", "close:<name>", "stream_start", "stream_stop:<id>", ...
    int connectedServicesRequests = 0;
    // Universal HID connections opened.
    int connections = 0;
    int pings = 0;

    bool happened(const std::string& event) const;
};

struct HidPhoneScript {
    // The stream: refused with 9021, or no display service at all.
    bool refuses9021 = false;
    bool noDisplayService = false;
    std::chrono::milliseconds firstPacketAfter{0};
    std::chrono::milliseconds packetInterval{5};
    // Packets after which the stream goes silent; none: it never does.
    std::optional<int> packetsBeforeSilence;
    // The surfaces Universal HID lists.
    std::set<std::uint64_t> surfaces{257, 512};
    // Each PING takes this long, and each close of a Universal HID connection.
    std::chrono::milliseconds pingDelay{0};
    std::chrono::milliseconds hidCloseDelay{0};
    // Told of each report the moment the phone took it, on the loop's thread.
    std::function<void(const HidPhoneRecord::Report&)> onReport;
};

class SimulatedHidPhone final : public bridge::HidSessionClient {
public:
    SimulatedHidPhone(const asio::any_io_executor& executor, HidPhoneScript script);
    std::shared_ptr<bridge::HidSessionServices> servicesFor(bridge::RsdConnection& rsd, const bridge::RsdPeer& peer,
                                                            const std::string& rsdAddress) override;

    // Closes every open Universal HID connection, as a phone that drops it.
    void dropHidConnections();

    HidPhoneScript script;
    HidPhoneRecord record;
    PhoneBoard board;

    struct State;
    std::shared_ptr<State> state;
};

// The RSD service list of a phone that has both Universal HID kinds and the display service.
bridge::RsdPeer simulatedRsdPeer(std::string udid);

} // namespace tavrin::sim
