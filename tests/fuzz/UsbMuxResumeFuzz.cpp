// A hostile TAVRIN_USB_MUX_RESUME: any text is offered to the checkpoint import of a capture-mux
// transport on an in-memory device, as the session offers the variable it read. Text that does
// not parse or has the wrong types is refused, never a crash.
#include "qt/capture_mux/QuilletCaptureMuxLayer.h"

#include "session/CaptureMuxEnvironment.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// A phone with only the usbmux interface, whose pipes are never used (the transport is not
// started).
class ResumeDevice final : public quillet::UsbDevice {
public:
    std::uint16_t vendorId() const override { return 0x05AC; }
    std::uint16_t productId() const override { return 0x12A8; }
    int busNumber() const override { return 1; }
    int deviceAddress() const override { return 7; }
    std::vector<quillet::UsbConfigurationInfo> configurations() override
    {
        quillet::UsbInterfaceInfo mux{1, 0, 255, 254, {{0x85, 2, 512}, {0x04, 2, 512}}};
        return {{4, {mux}}};
    }
    std::string serialString() override { return "00008110-001A2C3E0E81801E"; }
    int activeConfiguration() override { return 4; }
    void claimInterface(int) override {}
    void releaseInterface(int) override {}
    void clearHalt(std::uint8_t) override {}
    std::size_t bulkRead(std::uint8_t, std::span<std::uint8_t>, unsigned int) override { return 0; }
    std::size_t bulkWrite(std::uint8_t, std::span<const std::uint8_t> bytes, unsigned int) override
    {
        return bytes.size();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto transport = quillet::makeCaptureMuxTransport(std::make_shared<ResumeDevice>(), "00008110-001A2C3E0E81801E");
    bridge::offer_startup_checkpoint(*transport, text);
    return 0;
}
