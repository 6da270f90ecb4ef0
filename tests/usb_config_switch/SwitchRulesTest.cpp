#include "SwitchText.h"
#include "UsbDeviceReconnect.h"

#include <gtest/gtest.h>

#include <vector>

namespace usb_switch {
namespace {

TEST(SwitchRulesTest, SerialNormalForms)
{
    EXPECT_EQ(normalize("00008110-001A2C3E 0E81801E"), "00008110001a2c3e0e81801e");
    EXPECT_EQ(normalize(std::string("ABC\0\0", 5)), "abc");
    EXPECT_EQ(normalize(std::string("ABC\0X", 5)), "");
    EXPECT_EQ(normalize_wide("00008110-001a2c3e\t0e81801e"), "00008110001A2C3E0E81801E");
    EXPECT_EQ(narrow_ascii("abc"), "abc");
    EXPECT_EQ(narrow_ascii("ab\xC3\xA9"), "");
    EXPECT_EQ(expected_reconnect_serial("00008110001a2c3e0e81801e"), "00008110001A2C3E0E81801E");
    EXPECT_EQ(expected_reconnect_serial(std::string(40, 'f')), std::string(40, 'F'));
    EXPECT_EQ(expected_reconnect_serial(std::string(41, 'f')), "");
    EXPECT_EQ(expected_reconnect_serial(std::string(15, '1')), "");
    EXPECT_EQ(expected_reconnect_serial("0000811g001a2c3e"), "");
}

TEST(SwitchRulesTest, TopologyScopeAndNumbers)
{
    EXPECT_EQ(topology_scope("001:00000001:005"), "001:00000001");
    EXPECT_EQ(topology_scope("001"), "001");
    EXPECT_EQ(topology_scope(""), "");
    EXPECT_EQ(parse_decimal("255"), std::optional<std::uint64_t>(255));
    EXPECT_EQ(parse_decimal(" +7"), std::optional<std::uint64_t>(7)) << "the standard conversion's own leniency";
    EXPECT_FALSE(parse_decimal("3x"));
    EXPECT_FALSE(parse_decimal(""));
    EXPECT_FALSE(parse_decimal("99999999999999999999999"));
}

TEST(SwitchRulesTest, ExactInterfacePathMatch)
{
    const std::string guid = "#{F9F3FF14-AE21-48A0-8A25-8011A7A931D9}";
    struct Case {
        std::string path;
        std::uint16_t productId;
        bool matches;
    };
    const Case cases[] = {
        {"\\\\?\\USB#VID_05AC&PID_12A8#00008110001A2C3E0E81801E" + guid, 0x12A8, true},
        {"\\\\?\\usb#vid_05ac&pid_12a8#00008110-001a2c3e0e81801e" + std::string("#{f9f3ff14-ae21-48a0-8a25-8011a7a931d9}"),
         0x12A8, true},
        {"\\\\?\\USB#VID_05AC&PID_12A8#00008110001A2C3E0E81801E" + guid, 0x12AB, false},
        {"\\\\?\\USB#VID_05AC&PID_12A8#00008110001A2C3E0E81801F" + guid, 0x12A8, false},
        {"\\\\?\\USB#VID_05AC&PID_12A8#00008110001A2C3E0E81801E#{A5DCBF10-6530-11D2-901F-00C04FB951ED}", 0x12A8, false},
        {"\\\\?\\USB#VID_05AC&PID_12A8#00008110001A2C3E0E81801E", 0x12A8, false},
        {"\\\\?\\USB#VID_05AC&PID_12A8#00008110001A2C3E0E81801E" + guid, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(exact_interface_path_matches(c.path, c.productId, "00008110-001a2c3e0e81801e"), c.matches);
    }
    EXPECT_FALSE(exact_interface_path_matches(cases[0].path, 0x12A8, "--"));
}

std::vector<std::uint8_t> configuration(std::uint8_t value, const std::vector<std::vector<std::uint8_t>>& interfaces)
{
    std::vector<std::uint8_t> bytes = {9, 2, 0, 0, static_cast<std::uint8_t>(interfaces.size()), value, 0, 0xC0, 0xFA};
    std::uint8_t number = 0;
    for (const auto& i : interfaces)
        bytes.insert(bytes.end(), {9, 4, number++, i[2], 0, i[0], i[1], 0, 0});
    bytes[2] = static_cast<std::uint8_t>(bytes.size());
    return bytes;
}

TEST(SwitchRulesTest, DriverReconnectConfiguration)
{
    const std::vector<std::vector<std::uint8_t>> plain = {{6, 1, 0}, {0xFF, 0xFE, 0}};
    EXPECT_TRUE(driver_reconnect_configuration_allowed(configuration(4, plain), 4));
    EXPECT_FALSE(driver_reconnect_configuration_allowed(configuration(4, plain), 3)) << "another configuration";
    EXPECT_FALSE(driver_reconnect_configuration_allowed(configuration(0, plain), 0));
    EXPECT_FALSE(driver_reconnect_configuration_allowed(configuration(4, {{6, 1, 0}, {0xFF, 0xFE, 0}, {0xFF, 0x2A, 1}}), 4));
    EXPECT_FALSE(driver_reconnect_configuration_allowed(configuration(4, {{6, 1, 0}}), 4)) << "no vendor interface";
    EXPECT_FALSE(driver_reconnect_configuration_allowed(configuration(4, {{6, 1, 1}, {0xFF, 0xFE, 0}}), 4))
        << "still image only at an alternate setting";

    auto truncated = configuration(4, plain);
    truncated.pop_back();
    EXPECT_FALSE(driver_reconnect_configuration_allowed(truncated, 4)) << "shorter than its total length";
    auto zeroLength = configuration(4, plain);
    zeroLength.insert(zeroLength.end(), {0, 0});
    zeroLength[2] = static_cast<std::uint8_t>(zeroLength.size());
    EXPECT_FALSE(driver_reconnect_configuration_allowed(zeroLength, 4)) << "a descriptor of length 0";
    auto shortInterface = configuration(4, plain);
    shortInterface[9] = 8;
    EXPECT_FALSE(driver_reconnect_configuration_allowed(shortInterface, 4));
}

} // namespace
} // namespace usb_switch
