#include "transport/QuickTimeInterfaceRules.h"

#include <gtest/gtest.h>

namespace {

using transport::QuickTimeInterface;
using transport::UsbDeviceIdentity;
using transport::UsbMatchKind;

QuickTimeInterface pipes(std::uint8_t configuration, std::uint8_t alternate, std::uint16_t inSize, std::uint16_t outSize)
{
    return {configuration, 2, alternate, 0x86, 0x06, inSize, outSize};
}

TEST(BestQuickTimeInterfaceTest, EqualSmallerPacketSizesKeepTheFirst)
{
    EXPECT_EQ(transport::bestQuickTimeInterface({pipes(5, 0, 512, 512), pipes(5, 1, 1024, 512)}), pipes(5, 0, 512, 512));
}

TEST(BestQuickTimeInterfaceTest, TheHigherConfigurationWins)
{
    EXPECT_EQ(transport::bestQuickTimeInterface({pipes(5, 0, 512, 512), pipes(4, 0, 1024, 1024)}), pipes(5, 0, 512, 512));
    EXPECT_EQ(transport::bestQuickTimeInterface({pipes(4, 0, 1024, 1024), pipes(5, 0, 512, 512)}), pipes(5, 0, 512, 512));
}

TEST(BestQuickTimeInterfaceTest, ALargerSmallerPacketSizeWinsWithinAConfiguration)
{
    EXPECT_EQ(transport::bestQuickTimeInterface({pipes(5, 0, 512, 64), pipes(5, 1, 512, 512)}), pipes(5, 1, 512, 512));
}

TEST(BestQuickTimeInterfaceTest, InvalidRecordsAreIgnored)
{
    QuickTimeInterface inWithoutDirection = pipes(5, 0, 512, 512);
    inWithoutDirection.inEndpoint = 0x06;
    QuickTimeInterface outWithDirection = pipes(5, 0, 512, 512);
    outWithDirection.outEndpoint = 0x86;
    EXPECT_EQ(transport::bestQuickTimeInterface({pipes(0, 0, 512, 512), inWithoutDirection, outWithDirection}),
              QuickTimeInterface{});
    EXPECT_EQ(transport::bestQuickTimeInterface({inWithoutDirection, pipes(3, 0, 64, 64)}), pipes(3, 0, 64, 64));
}

UsbDeviceIdentity captureIdentity()
{
    UsbDeviceIdentity identity;
    identity.serial = "00008110-001A2C3E0E81801E";
    identity.topology = "1:4";
    identity.productId = 0x12A8;
    identity.quickTimeInterface = pipes(5, 0, 512, 512);
    identity.quickTimeInterfacePresent = 1;
    identity.activeConfiguration = 5;
    identity.activeConfigurationKnown = 1;
    identity.highestConfigurationValue = 5;
    return identity;
}

TEST(CaptureTargetTest, NamesTheCaptureConfiguration)
{
    const auto target = transport::makeCaptureTarget(captureIdentity());
    EXPECT_EQ(target.serial, "00008110-001A2C3E0E81801E");
    EXPECT_EQ(target.topology, "1:4");
    EXPECT_EQ(target.productId, 0x12A8);
    EXPECT_EQ(target.quickTimeConfiguration, 5);
}

TEST(CaptureTargetTest, ExpectsTheConfigurationAfterTheHighestNormalOne)
{
    UsbDeviceIdentity normal;
    normal.highestConfigurationValue = 4;
    EXPECT_EQ(transport::makeCaptureTarget(normal).quickTimeConfiguration, 5);
    normal.highestConfigurationValue = 255;
    EXPECT_EQ(transport::makeCaptureTarget(normal).quickTimeConfiguration, 0);
    normal.highestConfigurationValue = 0;
    EXPECT_EQ(transport::makeCaptureTarget(normal).quickTimeConfiguration, 0);
}

TEST(QuickTimeActiveTest, NeedsAKnownActiveCaptureConfiguration)
{
    auto identity = captureIdentity();
    EXPECT_TRUE(transport::isQuickTimeConfigurationActive(identity));
    identity.activeConfigurationKnown = 0;
    EXPECT_FALSE(transport::isQuickTimeConfigurationActive(identity));
    identity = captureIdentity();
    identity.activeConfiguration = 4;
    EXPECT_FALSE(transport::isQuickTimeConfigurationActive(identity));
    identity = captureIdentity();
    identity.quickTimeInterfacePresent = 0;
    EXPECT_FALSE(transport::isQuickTimeConfigurationActive(identity));
}

TEST(IdentityConfirmsQuickTimeTest, OnlyAnExactSerialWithTheSameInterfaceConfirms)
{
    const auto identity = captureIdentity();
    EXPECT_TRUE(transport::identityConfirmsQuickTime(UsbMatchKind::ExactSerial, identity, identity.quickTimeInterface));
    EXPECT_FALSE(transport::identityConfirmsQuickTime(UsbMatchKind::TopologyOnly, identity, identity.quickTimeInterface));
    auto otherAlternate = identity.quickTimeInterface;
    otherAlternate.alternateSetting = 1;
    EXPECT_FALSE(transport::identityConfirmsQuickTime(UsbMatchKind::ExactSerial, identity, otherAlternate));
    auto inactive = identity;
    inactive.activeConfiguration = 4;
    EXPECT_FALSE(transport::identityConfirmsQuickTime(UsbMatchKind::ExactSerial, inactive, identity.quickTimeInterface));
}

} // namespace
