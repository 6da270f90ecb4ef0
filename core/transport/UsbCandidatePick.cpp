/*
 * Picks one device from a list by serial, by topology or by both, and refuses to guess. One pass
 * counts the matches of each sort and notes an index; the counts then decide.
 */
#include "transport/UsbCandidatePick.h"

#include "transport/SerialNormalization.h"

namespace transport {

UsbCandidatePick pickUsbCandidate(const std::vector<UsbDeviceIdentity>& candidates,
                                  const UsbDeviceSelection& selection)
{
    std::size_t serialMatches = 0;
    // Each index holds the last match, so it is used only when its count is exactly 1.
    std::size_t serialIndex = 0;
    std::size_t serialAndTopologyMatches = 0;
    std::size_t serialAndTopologyIndex = 0;
    std::size_t topologyOnlyMatches = 0;
    std::size_t topologyOnlyIndex = 0;

    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const UsbDeviceIdentity& candidate = candidates[i];
        const bool serialMatch = !selection.serial.empty() && serialsMatch(selection.serial, candidate.serial);
        const bool topologyMatch = !selection.topology.empty() && selection.topology == candidate.topology;
        if (serialMatch) {
            ++serialMatches;
            serialIndex = i;
            if (topologyMatch) {
                ++serialAndTopologyMatches;
                serialAndTopologyIndex = i;
            }
        }
        // A device on the right port with a different readable serial is another device, so only
        // one without a usable serial qualifies.
        if (topologyMatch && normalizeSerial(candidate.serial).empty()) {
            ++topologyOnlyMatches;
            topologyOnlyIndex = i;
        }
    }

    if (serialMatches == 1)
        return {serialIndex, true, UsbMatchKind::ExactSerial};
    // Two entries with the same serial are told apart by topology; if that does not leave exactly
    // one, nothing is found.
    if (serialMatches >= 2 && serialAndTopologyMatches == 1)
        return {serialAndTopologyIndex, true, UsbMatchKind::ExactSerial};
    if (serialMatches == 0 && topologyOnlyMatches == 1)
        return {topologyOnlyIndex, true, UsbMatchKind::TopologyOnly};
    return {};
}

} // namespace transport
