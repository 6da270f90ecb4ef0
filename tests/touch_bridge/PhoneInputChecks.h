#pragma once
// What the phone's HID services must have taken after a ready and the frames down, move, up
// (one finger, see InputFrameJson.h) and the keyboard states [227, 25] then [].
#include "sim/hid/SimulatedHidPhone.h"

#include <gtest/gtest.h>

namespace tavrin::test {

inline void expectProbeThenDownMoveUpAndKeys(const sim::HidPhoneRecord& record)
{
    // The sender probe's five releases, then the three frames on the main touchscreen.
    ASSERT_GE(record.reports.size(), 8u);
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(record.reports[i].contacts.size(), 1u);
        EXPECT_FALSE(record.reports[i].contacts[0].touching);
    }
    const std::vector<bool> touching = {true, true, false};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& report = record.reports[5 + i];
        EXPECT_EQ(report.surface, 257u);
        ASSERT_EQ(report.contacts.size(), 1u);
        EXPECT_EQ(report.contacts[0].touching, touching[i]) << "report " << i;
        EXPECT_EQ(report.contacts[0].x, 16384);
    }
    // The probe's empty state on the phone's keyboard surface, then the two frames.
    ASSERT_GE(record.keyboardStates.size(), 3u);
    EXPECT_EQ(record.keyboardStates[1], (std::vector<std::uint8_t>{227, 25}));
    EXPECT_TRUE(record.keyboardStates[2].empty());
    EXPECT_EQ(record.connectedServicesRequests, 1);
}

} // namespace tavrin::test
