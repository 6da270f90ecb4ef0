#include "input/TouchscreenReport.h"

#include "BridgeErrors.h"

#include "platform/clock.h"

#include <cmath>

namespace bridge {
namespace {

constexpr std::uint8_t ReportId = 9;
constexpr std::uint8_t TouchBits = 0xC0; // bit 7 in range, bit 6 touch
constexpr std::size_t RecordsOffset = 3;
constexpr std::size_t RecordSize = 5;
constexpr std::size_t IdentityOffset = 40;
constexpr std::size_t StampOffset = 45;

void putLittleEndian(TouchscreenReport& report, std::size_t offset, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        report[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

std::uint64_t reportStamp(std::chrono::steady_clock::time_point now)
{
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    return static_cast<std::uint64_t>(nanoseconds) & ReportStampMask;
}

std::int64_t reportUnits(double normalized)
{
    // nearbyint rounds in the current mode; the bridge never leaves round-to-nearest-even.
    return static_cast<std::int64_t>(std::nearbyint(normalized * 65535.0));
}

TouchscreenReport build_touchscreen_frame(const std::vector<TouchContact>& contacts, std::optional<std::uint64_t> stamp)
{
    if (contacts.empty() || contacts.size() > static_cast<std::size_t>(MAX_SLOTS))
        throw BridgeFailure("ValueError", "touch report must contain one to five contacts");
    bool seen[MAX_SLOTS] = {};
    for (const TouchContact& contact : contacts) {
        if (contact.slot < 0 || contact.slot >= MAX_SLOTS || seen[contact.slot])
            throw BridgeFailure("ValueError", "touch report slots must be unique and in range 0..4");
        seen[contact.slot] = true;
    }
    TouchscreenReport report{};
    report[0] = ReportId;
    report[1] = static_cast<std::uint8_t>(contacts.size());
    report[2] = static_cast<std::uint8_t>(MAX_SLOTS);
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        const TouchContact& contact = contacts[i];
        const std::size_t record = RecordsOffset + RecordSize * i;
        const auto slot = static_cast<std::uint8_t>(contact.slot);
        report[record] = contact.state == ContactState::Contact ? static_cast<std::uint8_t>(TouchBits | slot) : slot;
        putLittleEndian(report, record + 1, static_cast<std::uint64_t>(contact.x) & 0xFFFF, 2);
        putLittleEndian(report, record + 3, static_cast<std::uint64_t>(contact.y) & 0xFFFF, 2);
        report[IdentityOffset + contact.slot] = static_cast<std::uint8_t>(slot + 1);
    }
    const std::uint64_t time = stamp.value_or(reportStamp(platform::systemClock().monotonicNow())) & ReportStampMask;
    putLittleEndian(report, StampOffset, time, 6);
    return report;
}

TouchscreenReport build_touchscreen_report(int slot, ContactState state, std::int64_t x, std::int64_t y,
                                           std::optional<std::uint64_t> stamp)
{
    return build_touchscreen_frame({TouchContact{slot, state, x, y}}, stamp);
}

} // namespace bridge
