// The bridge's USB device layer: configuration roles, serial correction, the UDID filter of
// find_devices (letter case counts), the time-out test and backend choice.
#include "qt/usb/IosUsbDevice.h"

#include <gtest/gtest.h>

namespace {

using namespace quillet;

class DescriptorDevice final : public UsbDevice {
public:
    DescriptorDevice(std::vector<UsbConfigurationInfo> configurations, std::string serial, bool brokenDescriptors = false)
        : configurations_(std::move(configurations)), serial_(std::move(serial)), broken_(brokenDescriptors)
    {
    }
    std::uint16_t vendorId() const override { return APPLE_VID; }
    std::uint16_t productId() const override { return 0x12A8; }
    int busNumber() const override { return 1; }
    int deviceAddress() const override { return 2; }
    std::vector<UsbConfigurationInfo> configurations() override
    {
        if (broken_)
            throw UsbError("libusb_get_config_descriptor failed: LIBUSB_ERROR_IO", -1, false);
        return configurations_;
    }
    std::string serialString() override
    {
        if (serial_ == "<unreadable>")
            throw UsbError("libusb_open failed: LIBUSB_ERROR_ACCESS", -3, false);
        return serial_;
    }
    int activeConfiguration() override { return 1; }
    void claimInterface(int) override {}
    void releaseInterface(int) override {}
    void clearHalt(std::uint8_t) override {}
    std::size_t bulkRead(std::uint8_t, std::span<std::uint8_t>, unsigned int) override { return 0; }
    std::size_t bulkWrite(std::uint8_t, std::span<const std::uint8_t> bytes, unsigned int) override { return bytes.size(); }

private:
    std::vector<UsbConfigurationInfo> configurations_;
    std::string serial_;
    bool broken_;
};

class ListBackend final : public UsbBackend {
public:
    std::string name() const override { return "libusb1"; }
    std::vector<std::shared_ptr<UsbDevice>> devicesOfVendor(std::uint16_t) override { return devices; }
    std::vector<std::shared_ptr<UsbDevice>> devices;
};

UsbInterfaceInfo vendorInterface(std::uint8_t subclass) { return {0, 0, CLASS_VENDOR, subclass, {}}; }
UsbConfigurationInfo normalConfiguration(std::uint8_t value) { return {value, {{0, 0, 6, 1, {}}, vendorInterface(SUBCLASS_USBMUX)}}; }
UsbConfigurationInfo captureConfiguration(std::uint8_t value)
{
    return {value, {vendorInterface(SUBCLASS_USBMUX), vendorInterface(SUBCLASS_QUICKTIME)}};
}

TEST(UsbConfigurationRoles, LastQualifyingConfigurationWins)
{
    const ConfigurationRoles roles = classifyConfigurations(
        {normalConfiguration(3), normalConfiguration(4), captureConfiguration(5), {6, {vendorInterface(SUBCLASS_QUICKTIME)}}});
    EXPECT_EQ(roles.mux_config, 4);
    EXPECT_EQ(roles.qt_config, 6);
    const ConfigurationRoles none = classifyConfigurations({{1, {{0, 0, 6, 1, {}}}}});
    EXPECT_EQ(none.mux_config, -1);
    EXPECT_EQ(none.qt_config, -1);
}

TEST(UsbSerial, CorrectionTable)
{
    const std::pair<const char*, const char*> cases[] = {
        {"00008110001A2C3E0E81801E", "00008110-001A2C3E0E81801E"},
        {"00008110-001A2C3E0E81801E", "00008110-001A2C3E0E81801E"},
        {"0123456789abcdef0123456789abcdef01234567", "0123456789abcdef0123456789abcdef01234567"},
        {"00008110001A2C3E0E81801", "00008110001A2C3E0E81801"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(correct_serial(in), out) << in;
}

TEST(UsbFindDevices, KeepsModesSkipsBrokenAndFiltersByUdidWithCase)
{
    auto backend = std::make_shared<ListBackend>();
    backend->devices = {
        std::make_shared<DescriptorDevice>(std::vector{normalConfiguration(4), captureConfiguration(5)},
                                           std::string("00008110001A2C3E0E81801E\0\0 ", 27)),
        std::make_shared<DescriptorDevice>(std::vector{normalConfiguration(4)}, "00008027-001A2B3C4D5E6F70"),
        std::make_shared<DescriptorDevice>(std::vector<UsbConfigurationInfo>{{1, {{0, 0, 6, 1, {}}}}}, "nothing-here"),
        std::make_shared<DescriptorDevice>(std::vector{normalConfiguration(4)}, "broken", true),
        std::make_shared<DescriptorDevice>(std::vector{normalConfiguration(4)}, "<unreadable>"),
    };
    const auto all = find_devices(backend);
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].serial, "00008110-001A2C3E0E81801E");
    EXPECT_TRUE(all[0].activated());
    EXPECT_EQ(all[0].mux_config, 4);
    EXPECT_EQ(all[0].qt_config, 5);
    EXPECT_FALSE(all[1].activated());
    EXPECT_EQ(all[2].serial, "");

    const std::pair<const char*, std::size_t> filters[] = {
        {"00008110-001A2C3E0E81801E", 1}, {"00008110001A2C3E0E81801E", 1}, {"00008027001A2B3C4D5E6F70", 1},
        {"00008110-001a2c3e0e81801e", 0}, {"", 1},
    };
    for (const auto& [udid, count] : filters)
        EXPECT_EQ(find_devices(backend, std::string(udid)).size(), count) << udid;
}

TEST(UsbTimeout, TellsATimeOutFromAFailure)
{
    struct Case {
        UsbError error;
        bool timeout;
    };
    const Case cases[] = {
        {UsbError("libusb_bulk_transfer failed: LIBUSB_ERROR_TIMEOUT", -7, true), true},
        {UsbError("read", 110, false), true},
        {UsbError("read", -116, false), true},
        {UsbError("read", 10060, false), true},
        {UsbError("usb_bulk_read: Connection TimeOut", -1, false), true},
        {UsbError("usb_bulk_read: timed out", -5, false), false},
        {UsbError("libusb_bulk_transfer failed: LIBUSB_ERROR_PIPE", -9, false), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUsbTimeout(c.error), c.timeout) << c.error.what();
    EXPECT_TRUE(isUsbTimeout(std::runtime_error("operation timeout")));
}

TEST(UsbBackendChoice, NamesTheBackendItGives)
{
    EXPECT_EQ(get_backend("libusb1")->name(), "libusb1");
    EXPECT_EQ(get_backend("auto")->name(), "libusb1");
    // libusb-0.1.so.4 is installed with the project's packages.
    EXPECT_EQ(get_backend("libusb0")->name(), "libusb0");
}

} // namespace
