/*
 * Pins the accepted ranges of the API's argument checks with values on a limit and just outside
 * it, plus NaN and infinity.
 */
#include "api/Validators.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Validators, SizePairs)
{
    EXPECT_TRUE(api::isValidSizePair(0, 0));
    EXPECT_TRUE(api::isValidSizePair(16, 16));
    EXPECT_TRUE(api::isValidSizePair(8192, 8192));
    // Zero is valid when both sides are zero, but not beside a real size. Otherwise both sides
    // must lie within 16 to 8192.
    EXPECT_FALSE(api::isValidSizePair(0, 100));
    EXPECT_FALSE(api::isValidSizePair(100, 0));
    EXPECT_FALSE(api::isValidSizePair(15, 100));
    EXPECT_FALSE(api::isValidSizePair(100, 8193));
}

TEST(Validators, ScalarRanges)
{
    EXPECT_TRUE(api::isValidFrameRateLimit(0));
    EXPECT_TRUE(api::isValidFrameRateLimit(120));
    EXPECT_FALSE(api::isValidFrameRateLimit(121));

    EXPECT_TRUE(api::isValidVolume(0.0f));
    EXPECT_TRUE(api::isValidVolume(1.0f));
    EXPECT_FALSE(api::isValidVolume(1.0001f));
    // NaN compares false with everything, so a check written as "below 0 or above 1" would let it
    // through.
    EXPECT_FALSE(api::isValidVolume(kNaN));

    EXPECT_TRUE(api::isValidWindowOpacity(0.1f));
    EXPECT_FALSE(api::isValidWindowOpacity(0.09f));
    EXPECT_FALSE(api::isValidWindowOpacity(kInf));

    EXPECT_TRUE(api::isValidSelector(2));
    EXPECT_FALSE(api::isValidSelector(3));
}

TEST(Validators, AdjustmentsAndCorners)
{
    // The two accepted rows hold the ends of the ranges: -1 to 1 for the first value, 0 to 2 for
    // the next two and 0.5 to 2 for the last.
    EXPECT_TRUE(api::isValidImageAdjustments(-1, 0, 0, 0.5f));
    EXPECT_TRUE(api::isValidImageAdjustments(1, 2, 2, 2));
    EXPECT_FALSE(api::isValidImageAdjustments(-1.01f, 1, 1, 1));
    EXPECT_FALSE(api::isValidImageAdjustments(0, 1, 1, 0.49f));
    EXPECT_FALSE(api::isValidImageAdjustments(0, kNaN, 1, 1));

    EXPECT_TRUE(api::isValidCornerProfile(0.1784f, 2.36f));
    EXPECT_TRUE(api::isValidCornerProfile(0.5f, 8));
    EXPECT_FALSE(api::isValidCornerProfile(0.51f, 2));
    EXPECT_FALSE(api::isValidCornerProfile(0.1f, 1.49f));
}

} // namespace
