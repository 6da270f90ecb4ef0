#include "transport/UsbCandidatePick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using transport::UsbDeviceIdentity;
using transport::UsbDeviceSelection;
using transport::UsbMatchKind;

UsbDeviceIdentity candidate(std::string serial, std::string topology)
{
    UsbDeviceIdentity identity;
    identity.serial = std::move(serial);
    identity.topology = std::move(topology);
    return identity;
}

struct PickCase {
    const char* name;
    std::vector<UsbDeviceIdentity> candidates;
    UsbDeviceSelection selection;
    bool found;
    std::size_t index;
    UsbMatchKind kind;
};

class PickUsbCandidateTest : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickUsbCandidateTest, ChoosesAsTheRulesSay)
{
    const PickCase& c = GetParam();
    const auto pick = transport::pickUsbCandidate(c.candidates, c.selection);
    EXPECT_EQ(pick.found, c.found);
    EXPECT_EQ(pick.kind, c.kind);
    if (c.found) {
        EXPECT_EQ(pick.index, c.index);
    }
}

const std::string kSerialA = "00008110-001A2C3E0E81801E";
const std::string kSerialB = "00008030-000C1D2E3F405060";

INSTANTIATE_TEST_SUITE_P(
    Cases, PickUsbCandidateTest,
    ::testing::Values(
        PickCase{"OneSerialMatch", {candidate(kSerialB, "1:1"), candidate(kSerialA, "1:2")},
                 {"00008110001a2c3e0e81801e", "", 0, 0}, true, 1, UsbMatchKind::ExactSerial},
        PickCase{"TwoSerialMatchesOneAtTheTopology", {candidate(kSerialA, "1:1"), candidate(kSerialA, "1:2")},
                 {kSerialA, "1:2", 0, 0}, true, 1, UsbMatchKind::ExactSerial},
        PickCase{"TwoSerialMatchesNeitherAtTheTopology", {candidate(kSerialA, "1:1"), candidate(kSerialA, "1:2")},
                 {kSerialA, "1:3", 0, 0}, false, 0, UsbMatchKind::NotFound},
        PickCase{"TopologyAloneWithUnknownSerial", {candidate("", "1:1"), candidate("", "1:2")}, {"", "1:2", 0, 0},
                 true, 1, UsbMatchKind::TopologyOnly},
        PickCase{"TopologyOfADeviceWhoseSerialIsKnown", {candidate(kSerialB, "1:2")}, {"", "1:2", 0, 0}, false, 0,
                 UsbMatchKind::NotFound},
        PickCase{"SerialAndTopologyBeforeAnySerialIsRead", {candidate("", "1:1"), candidate("", "1:2")},
                 {kSerialA, "1:1", 0, 0}, true, 0, UsbMatchKind::TopologyOnly},
        PickCase{"NoSerialMatchAndNoTopology", {candidate("", "1:1")}, {kSerialA, "", 0, 0}, false, 0,
                 UsbMatchKind::NotFound},
        PickCase{"EmptySelection", {candidate("", "1:1")}, {"", "", 0, 0}, false, 0, UsbMatchKind::NotFound},
        PickCase{"NoCandidates", {}, {kSerialA, "1:1", 0, 0}, false, 0, UsbMatchKind::NotFound}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
