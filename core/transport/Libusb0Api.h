#pragma once
// libusb-0.1, bound by name at its first use and never unloaded. Every result code of the library
// passes through this table, which maps the numbers of the Linux build to the ones the transport
// decides on (a time-out is -116 there) and keeps the library's error text beside them.
#include <cstdint>
#include <string>

#include <usb.h>

namespace transport::libusb0 {

inline constexpr char kLibraryName[] = "libusb-0.1.so.4";
inline constexpr int kResultIoError = -5;
inline constexpr int kResultInvalidArgument = -22;
inline constexpr int kResultTimeout = -116;

class Libusb0Api {
public:
    virtual ~Libusb0Api() = default;

    virtual void init() const = 0;
    virtual int findBusses() const = 0;
    virtual int findDevices() const = 0;
    virtual usb_bus* busses() const = 0;
    virtual usb_dev_handle* open(struct usb_device* device) const = 0;
    virtual int close(usb_dev_handle* handle) const = 0;
    virtual int getStringSimple(usb_dev_handle* handle, int index, char* buffer, std::size_t size) const = 0;
    virtual int getDescriptor(usb_dev_handle* handle, unsigned char type, unsigned char index, void* buffer,
                              int size) const = 0;
    virtual int controlMessage(usb_dev_handle* handle, int requestType, int request, int value, int index,
                               char* bytes, int size, int timeoutMs) const = 0;
    virtual int setConfiguration(usb_dev_handle* handle, int configuration) const = 0;
    virtual int claimInterface(usb_dev_handle* handle, int interfaceNumber) const = 0;
    virtual int releaseInterface(usb_dev_handle* handle, int interfaceNumber) const = 0;
    virtual int setAlternateSetting(usb_dev_handle* handle, int alternateSetting) const = 0;
    virtual int clearHalt(usb_dev_handle* handle, unsigned int endpoint) const = 0;
    virtual int bulkRead(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeoutMs) const = 0;
    virtual int bulkWrite(usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeoutMs) const = 0;
    // The text of the last failure on this thread ("usb_strerror").
    virtual std::string errorText() const = 0;
};

// The process's binding; throws std::runtime_error when the library cannot be loaded.
const Libusb0Api& api();

// The operating system's error number of the calling thread, which the library leaves behind.
void clearSystemError();
int systemError();

struct ConfigurationAnswer {
    int result = 0;
    std::uint8_t value = 0;
    bool known = false;
};
// The string descriptor at `index` (ASCII, at most 255 bytes); empty when it cannot be read.
std::string readSerialString(usb_dev_handle* handle, int index);

// The standard GET_CONFIGURATION request; known only when exactly one byte came back.
ConfigurationAnswer getConfiguration(usb_dev_handle* handle, int timeoutMs);

} // namespace transport::libusb0
