#include "transport/QtUsbConnection.h"

#include "transport/LibusbSelection.h"
#include "transport/QuickTimeControlRequests.h"
#include "transport/UsbError.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

namespace transport {
namespace {

using namespace requests;

struct DeviceReference {
    libusb_device* device;
    ~DeviceReference() { libusb_unref_device(device); }
};

libusb_device* selectOrThrow(libusb_context* context, const UsbCaptureTarget& target, UsbDeviceIdentity* identity)
{
    libusb_device* device = selectLibusbDevice(context, target, identity, false);
    if (device == nullptr)
        throw std::runtime_error("Apple USB device not found by serial or physical port");
    return device;
}

int sendQuickTimeConfigurationRequest(libusb_context* context, const UsbCaptureTarget& target, std::uint16_t index)
{
    const DeviceReference reference{selectOrThrow(context, target, nullptr)};
    libusb_device_handle* handle = nullptr;
    if (const int result = libusb_open(reference.device, &handle); result != 0)
        throw UsbError("libusb_open", result);
    const int result =
        libusb_control_transfer(handle, kVendorOut, kQuickTimeConfiguration, 0, index, nullptr, 0, kControlTimeoutMs);
    libusb_close(handle);
    return result;
}

} // namespace

QtUsbConnection::~QtUsbConnection()
{
    close();
}

QtUsbConnection::QtUsbConnection(QtUsbConnection&& other) noexcept
{
    takeFrom(other);
}

QtUsbConnection& QtUsbConnection::operator=(QtUsbConnection&& other) noexcept
{
    if (this != &other) {
        close();
        takeFrom(other);
    }
    return *this;
}

void QtUsbConnection::takeFrom(QtUsbConnection& other) noexcept
{
    handle_ = std::exchange(other.handle_, nullptr);
    interface_ = std::exchange(other.interface_, {});
    claimed_ = std::exchange(other.claimed_, 0);
    binding_ = std::move(other.binding_);
}

QtUsbConnection QtUsbConnection::open(libusb_context* context, const UsbCaptureTarget& target)
{
    UsbDeviceIdentity identity;
    const DeviceReference reference{selectOrThrow(context, target, &identity)};
    if (identity.quickTimeInterfacePresent == 0)
        throw std::runtime_error("Apple device has no QuickTime 0x2A USB interface");

    QtUsbConnection connection;
    if (const int result = libusb_open(reference.device, &connection.handle_); result != 0) {
        connection.handle_ = nullptr;
        throw UsbError("libusb_open", result);
    }
    connection.interface_ = identity.quickTimeInterface;
    // No configuration is set here: the interface must belong to the active configuration.
    if (const int result = libusb_claim_interface(connection.handle_, connection.interface_.interfaceNumber); result != 0)
        throw UsbError("libusb_claim_interface", result);
    connection.claimed_ = 1;
    if (connection.interface_.alternateSetting != 0) {
        if (const int result = libusb_set_interface_alt_setting(connection.handle_, connection.interface_.interfaceNumber,
                                                                connection.interface_.alternateSetting);
            result != 0)
            throw UsbError("libusb_set_interface_alt_setting", result);
    }

    connection.binding_.bind(identity, target.serial);
    return connection;
}

std::size_t QtUsbConnection::read(std::span<std::uint8_t> buffer, unsigned int timeoutMs)
{
    if (handle_ == nullptr || buffer.empty())
        throw std::invalid_argument("invalid QuickTime USB read");
    int transferred = 0;
    const int result = libusb_bulk_transfer(handle_, interface_.inEndpoint, buffer.data(),
                                            static_cast<int>(std::min(buffer.size(), kMaxBulkTransfer)), &transferred,
                                            timeoutMs);
    if (result != 0 && result != LIBUSB_ERROR_TIMEOUT)
        throw UsbError("QuickTime bulk read", result);
    return static_cast<std::size_t>(std::max(transferred, 0));
}

void QtUsbConnection::write(std::span<const std::uint8_t> bytes, unsigned int timeoutMs)
{
    if (handle_ == nullptr || bytes.empty())
        throw std::invalid_argument("invalid QuickTime USB write");
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        int transferred = 0;
        const auto chunk = static_cast<int>(std::min(bytes.size() - offset, kMaxBulkTransfer));
        // libusb takes a mutable buffer for both directions; an OUT transfer only reads it.
        const int result = libusb_bulk_transfer(handle_, interface_.outEndpoint,
                                                const_cast<std::uint8_t*>(bytes.data() + offset), chunk,
                                                &transferred, timeoutMs);
        if (result != 0)
            throw UsbError("QuickTime bulk write", result);
        if (transferred < 1)
            throw std::runtime_error("QuickTime bulk write made no progress");
        offset += static_cast<std::size_t>(transferred);
    }
}

void QtUsbConnection::clearHalts()
{
    if (handle_ == nullptr)
        return;
    if (const int result = libusb_clear_halt(handle_, interface_.inEndpoint); result != 0)
        throw UsbError("clear QuickTime IN halt", result);
    if (const int result = libusb_clear_halt(handle_, interface_.outEndpoint); result != 0)
        throw UsbError("clear QuickTime OUT halt", result);
}

void QtUsbConnection::recoverHandshake()
{
    if (handle_ == nullptr)
        return;
    const int result = libusb_control_transfer(handle_, kVendorOut, kHandshakeKick, kHandshakeKickValue,
                                               kHandshakeKickIndex, nullptr, 0, kControlTimeoutMs);
    if (result < 0)
        throw UsbError("recover QuickTime handshake", result);
}

bool QtUsbConnection::releaseForRestore()
{
    if (handle_ == nullptr)
        throw std::runtime_error("cannot restore normal USB configuration: QuickTime handle is closed");
    if (claimed_ != 0) {
        if (const int result = libusb_release_interface(handle_, interface_.interfaceNumber); result != 0)
            throw UsbError("release QuickTime interface before USB restore", result);
        claimed_ = 0;
    }
    const int result = libusb_control_transfer(handle_, kVendorOut, kQuickTimeConfiguration, 0,
                                               kQuickTimeDisable, nullptr, 0, kControlTimeoutMs);
    return result >= 0;
}

void QtUsbConnection::close()
{
    libusb_device_handle* handle = std::exchange(handle_, nullptr);
    const bool wasClaimed = std::exchange(claimed_, 0) != 0;
    if (handle != nullptr) {
        if (wasClaimed)
            libusb_release_interface(handle, interface_.interfaceNumber);
        libusb_close(handle);
    }
    binding_.release();
}

bool activateQuickTimeLibusb(libusb_context* context, const UsbCaptureTarget& target)
{
    return sendQuickTimeConfigurationRequest(context, target, kQuickTimeEnable) >= 0;
}

bool deactivateQuickTimeLibusb(libusb_context* context, const UsbCaptureTarget& target)
{
    if (const int result = sendQuickTimeConfigurationRequest(context, target, kQuickTimeDisable); result < 0)
        throw UsbError("disable QuickTime USB configuration", result);
    return true;
}

} // namespace transport
