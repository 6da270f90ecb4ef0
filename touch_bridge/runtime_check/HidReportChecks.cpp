// The runtime check's proof that the touchscreen report is written as the phone reads it: the
// single-contact reports of every slot, and five contacts held with one of them released.
#include "input/TouchscreenReport.h"
#include "runtime_check/BridgeRuntimeCheck.h"

#include <vector>

namespace bridge {
namespace {

constexpr std::uint8_t StampOne[6] = {1, 0, 0, 0, 0, 0};

bool stampIsOne(const TouchscreenReport& report)
{
    for (std::size_t i = 0; i < 6; ++i)
        if (report[45 + i] != StampOne[i])
            return false;
    return true;
}

std::uint16_t field(const TouchscreenReport& report, std::size_t offset)
{
    return static_cast<std::uint16_t>(report[offset] | (report[offset + 1] << 8));
}

} // namespace

void check_five_slot_hid_reports()
{
    for (int slot = 0; slot < MAX_SLOTS; ++slot) {
        const TouchscreenReport contact = build_touchscreen_report(slot, ContactState::Contact, 123, 456, 1);
        const TouchscreenReport release = build_touchscreen_report(slot, ContactState::Release, 123, 456, 1);
        const bool sound = contact.size() == TouchscreenReportSize && release.size() == TouchscreenReportSize &&
                           contact[3] == 192 + slot && release[3] == slot && contact[40 + slot] == slot + 1 &&
                           stampIsOne(contact) && stampIsOne(release);
        if (!sound)
            throw RuntimeCheckError("HID report serialization failed");
    }
}

void check_simultaneous_contacts_independent_release()
{
    for (const int released : {-1, 2}) {
        std::vector<TouchContact> contacts;
        for (int slot = 0; slot < MAX_SLOTS; ++slot)
            contacts.push_back({slot, slot == released ? ContactState::Release : ContactState::Contact, 100 + slot,
                                200 + slot});
        const TouchscreenReport report = build_touchscreen_frame(contacts, 1);
        if (report.size() != TouchscreenReportSize || report[0] != 9 || report[1] != 5 || report[2] != 5)
            throw RuntimeCheckError("Multi-contact HID frame header failed");
        for (int slot = 0; slot < MAX_SLOTS; ++slot) {
            const std::size_t record = 3 + 5 * static_cast<std::size_t>(slot);
            const int state = slot == released ? slot : 192 + slot;
            if (report[record] != state || field(report, record + 1) != 100 + slot ||
                field(report, record + 3) != 200 + slot || report[40 + slot] != slot + 1)
                throw RuntimeCheckError("Multi-contact HID hold/release failed");
        }
    }
}

} // namespace bridge
