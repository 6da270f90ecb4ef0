/*
 * Checks the record of which decoder policy is requested and which is applied. A request is a
 * policy paired with a generation, and that pair lets late answers to older requests be told
 * apart. In these tests status 0 means applied, 1 pending and 2 rejected.
 */
#include "capture/DecoderSwitchState.h"

#include <gtest/gtest.h>

namespace {

using capture::DecoderPolicyRequest;

TEST(DecoderSwitchState, StartsCurrentWithTheSettingsPolicy)
{
    capture::DecoderSwitchState state(2);
    const capture::DecoderSwitchStatus status = state.status();
    EXPECT_EQ(status.requestedPolicy, 2);
    EXPECT_EQ(status.appliedPolicy, 2);
    EXPECT_EQ(status.requestedGeneration, 1u);
    EXPECT_EQ(status.appliedGeneration, 1u);
    EXPECT_EQ(status.status, 0u);
    EXPECT_EQ(status.decoderMode, 0u);
}

TEST(DecoderSwitchState, RequestsOpenGenerationsThatCoalesceBack)
{
    capture::DecoderSwitchState state(0);
    state.request(1);
    EXPECT_EQ(state.requested(), (DecoderPolicyRequest{1, 2}));
    EXPECT_EQ(state.status().status, 1u);
    // Repeating the requested policy opens no generation, but going back to 0 does, although 0 is
    // still the applied policy.
    state.request(1);
    EXPECT_EQ(state.requested(), (DecoderPolicyRequest{1, 2}));
    state.request(0);
    EXPECT_EQ(state.requested(), (DecoderPolicyRequest{0, 3}));
    std::uint64_t configured = 1;
    // Generation 2 is out of date by now and is refused; the commit of generation 3 also moves
    // configured from 1 to 3.
    EXPECT_FALSE(state.commitCoalesced({0, 2}, configured, 2));
    EXPECT_TRUE(state.commitCoalesced({0, 3}, configured, 2));
    EXPECT_EQ(configured, 3u);
    const capture::DecoderSwitchStatus status = state.status();
    EXPECT_EQ(status.appliedGeneration, 3u);
    EXPECT_EQ(status.status, 0u);
    EXPECT_EQ(status.decoderMode, 2u);
}

TEST(DecoderSwitchState, ARejectedTrialStaysRejectedUntilANewRequest)
{
    capture::DecoderSwitchState state(0);
    state.request(1);
    state.request(2);
    EXPECT_TRUE(state.markRejected({2, 3}));
    EXPECT_EQ(state.status().status, 2u);
    // Asking again for the rejected policy neither clears the rejection nor opens a generation:
    // the next request gets 4.
    state.request(2);
    EXPECT_EQ(state.status().status, 2u);
    state.request(1);
    EXPECT_EQ(state.requested(), (DecoderPolicyRequest{1, 4}));
    EXPECT_EQ(state.status().status, 1u);
    EXPECT_FALSE(state.markRejected({2, 3}));
}

TEST(DecoderSwitchState, DecoderModeOnlyForTheAppliedPair)
{
    capture::DecoderSwitchState state(0);
    state.setDecoderMode({0, 1}, 2);
    EXPECT_EQ(state.status().decoderMode, 2u);
    // Policy 1 was never applied, so its mode is ignored.
    state.setDecoderMode({1, 2}, 1);
    EXPECT_EQ(state.status().decoderMode, 2u);
}

} // namespace
