#include "transport/Libusb0DescriptorProbe.h"

#include "sim/phone_usb/PhoneDescriptors.h"

#include <gtest/gtest.h>

namespace {

using tavrin::sim::ConfigurationModel;
using tavrin::sim::InterfaceSettingModel;
using transport::QuickTimeInterface;
using transport::parseQuickTimeConfigurationDescriptor;

ConfigurationModel captureConfiguration(std::vector<InterfaceSettingModel> settings)
{
    return tavrin::sim::captureConfigurations(settings).back();
}

TEST(QuickTimeDescriptorParseTest, FindsThePipesOfTheCaptureInterface)
{
    const auto bytes = tavrin::sim::configurationDescriptorBytes(captureConfiguration(tavrin::sim::defaultCaptureSettings()));
    EXPECT_EQ(parseQuickTimeConfigurationDescriptor(bytes, 5), (QuickTimeInterface{5, 2, 0, 0x86, 0x06, 512, 512}));
}

TEST(QuickTimeDescriptorParseTest, TheLastSettingWithBothPipesWins)
{
    const auto bytes = tavrin::sim::configurationDescriptorBytes(captureConfiguration({
        {2, 0, 0xFF, 0x2A, 0xFF, {}},
        {2, 1, 0xFF, 0x2A, 0xFF, {{0x86, 0x02, 512}, {0x06, 0x02, 512}}},
        {2, 2, 0xFF, 0x2A, 0xFF, {{0x87, 0x02, 1024}, {0x07, 0x02, 1024}}},
        {3, 0, 0xFF, 0x2A, 0xFF, {{0x88, 0x03, 64}}},
    }));
    EXPECT_EQ(parseQuickTimeConfigurationDescriptor(bytes, 5), (QuickTimeInterface{5, 2, 2, 0x87, 0x07, 1024, 1024}));
}

TEST(QuickTimeDescriptorParseTest, AnotherInterfaceEndsTheCandidate)
{
    // The endpoints after the usbmux interface belong to it, not to the capture setting before it.
    auto bytes = tavrin::sim::configurationDescriptorBytes(captureConfiguration({{2, 0, 0xFF, 0x2A, 0xFF, {}}}));
    const std::vector<std::uint8_t> foreign{9, 4, 3, 0, 2, 0xFF, 0xFE, 2, 0, 7, 5, 0x89, 2, 0, 2, 0, 7, 5, 0x09, 2, 0, 2, 0};
    bytes.insert(bytes.end(), foreign.begin(), foreign.end());
    bytes[2] = static_cast<std::uint8_t>(bytes.size());
    EXPECT_EQ(parseQuickTimeConfigurationDescriptor(bytes, 5), QuickTimeInterface{});
}

struct MalformedCase {
    const char* name;
    std::size_t keep;
    std::size_t corruptAt;
    std::uint8_t corruptValue;
    std::uint8_t expectedConfiguration;
};

class MalformedDescriptorTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedDescriptorTest, GivesNothing)
{
    auto bytes = tavrin::sim::configurationDescriptorBytes(captureConfiguration(tavrin::sim::defaultCaptureSettings()));
    const MalformedCase& c = GetParam();
    if (c.corruptAt < bytes.size())
        bytes[c.corruptAt] = c.corruptValue;
    bytes.resize(std::min(bytes.size(), c.keep));
    EXPECT_EQ(parseQuickTimeConfigurationDescriptor(bytes, c.expectedConfiguration), QuickTimeInterface{});
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedDescriptorTest,
                         ::testing::Values(MalformedCase{"OtherConfiguration", 1000, 1000, 0, 4},
                                           MalformedCase{"ExpectedZero", 1000, 1000, 0, 0},
                                           MalformedCase{"ShortHeader", 8, 1000, 0, 5},
                                           MalformedCase{"HeaderTooShort", 1000, 0, 8, 5},
                                           MalformedCase{"NotAConfiguration", 1000, 1, 4, 5},
                                           MalformedCase{"TruncatedEndpoint", 83, 1000, 0, 5},
                                           MalformedCase{"ZeroLengthDescriptor", 1000, 9, 0, 5},
                                           MalformedCase{"DescriptorRunsPastTheEnd", 1000, 9, 250, 5}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace
