#include "transport/Libusb0Api.h"

#include "platform/dynamic_library.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace transport::libusb0 {
namespace {

constexpr int kLinuxTimeout = -ETIMEDOUT;
constexpr int kSerialBufferSize = 256;
constexpr int kLinuxNoEntry = -ENOENT;
constexpr int kRequestTypeStandardIn = 0x80;
constexpr int kRequestGetConfiguration = 8;

// The text of a mapped failure stands in for the library's own until the next call.
thread_local std::string errorTextOverride;

// The library's Linux numbers mapped onto the ones the transport's decisions and texts use.
int mapResult(int linuxResult)
{
    errorTextOverride.clear();
    return linuxResult == kLinuxTimeout ? kResultTimeout : linuxResult;
}

class BoundLibusb0Api final : public Libusb0Api {
public:
    explicit BoundLibusb0Api(platform::DynamicLibrary library) : library_(std::move(library))
    {
        bind(init_, "usb_init");
        bind(findBusses_, "usb_find_busses");
        bind(findDevices_, "usb_find_devices");
        bind(busses_, "usb_get_busses");
        bind(open_, "usb_open");
        bind(close_, "usb_close");
        bind(getStringSimple_, "usb_get_string_simple");
        bind(getDescriptor_, "usb_get_descriptor");
        bind(controlMessage_, "usb_control_msg");
        bind(setConfiguration_, "usb_set_configuration");
        bind(claimInterface_, "usb_claim_interface");
        bind(releaseInterface_, "usb_release_interface");
        bind(setAlternateSetting_, "usb_set_altinterface");
        bind(clearHalt_, "usb_clear_halt");
        bind(bulkRead_, "usb_bulk_read");
        bind(bulkWrite_, "usb_bulk_write");
        bind(strerror_, "usb_strerror");
    }

    void init() const override { init_(); }
    int findBusses() const override { return mapResult(findBusses_()); }
    int findDevices() const override { return mapResult(findDevices_()); }
    usb_bus* busses() const override { return busses_(); }
    usb_dev_handle* open(struct usb_device* device) const override { return open_(device); }
    int close(usb_dev_handle* handle) const override { return mapResult(close_(handle)); }
    int getStringSimple(usb_dev_handle* handle, int index, char* buffer, std::size_t size) const override
    {
        return mapResult(getStringSimple_(handle, index, buffer, size));
    }
    int getDescriptor(usb_dev_handle* handle, unsigned char type, unsigned char index, void* buffer,
                      int size) const override
    {
        return mapResult(getDescriptor_(handle, type, index, buffer, size));
    }
    int controlMessage(usb_dev_handle* handle, int requestType, int request, int value, int index, char* bytes,
                       int size, int timeoutMs) const override
    {
        return mapResult(controlMessage_(handle, requestType, request, value, index, bytes, size, timeoutMs));
    }
    int setConfiguration(usb_dev_handle* handle, int configuration) const override
    {
        return mapResult(setConfiguration_(handle, configuration));
    }
    int claimInterface(usb_dev_handle* handle, int interfaceNumber) const override
    {
        const int result = claimInterface_(handle, interfaceNumber);
        if (result != kLinuxNoEntry)
            return mapResult(result);
        // The kernel knows no such interface because the host side holds no configuration
        // (whatever the device answers): the library's other builds call that an invalid
        // configuration 0.
        errorTextOverride = "could not claim interface " + std::to_string(interfaceNumber) + ", invalid configuration 0";
        return kResultInvalidArgument;
    }
    int releaseInterface(usb_dev_handle* handle, int interfaceNumber) const override
    {
        return mapResult(releaseInterface_(handle, interfaceNumber));
    }
    int setAlternateSetting(usb_dev_handle* handle, int alternateSetting) const override
    {
        return mapResult(setAlternateSetting_(handle, alternateSetting));
    }
    int clearHalt(usb_dev_handle* handle, unsigned int endpoint) const override
    {
        return mapResult(clearHalt_(handle, endpoint));
    }
    int bulkRead(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeoutMs) const override
    {
        return mapResult(bulkRead_(handle, endpoint, bytes, size, timeoutMs));
    }
    int bulkWrite(usb_dev_handle* handle, int endpoint, const char* bytes, int size, int timeoutMs) const override
    {
        // The library's prototype predates const; it never writes to the buffer.
        return mapResult(bulkWrite_(handle, endpoint, const_cast<char*>(bytes), size, timeoutMs));
    }
    std::string errorText() const override
    {
        if (!errorTextOverride.empty())
            return errorTextOverride;
        const char* text = strerror_();
        return text != nullptr ? text : "";
    }

private:
    template <typename Function>
    void bind(Function*& target, const char* name)
    {
        target = reinterpret_cast<Function*>(library_.resolve(name));
        if (target == nullptr)
            throw std::runtime_error(std::string("libusb0 runtime lacks ") + name);
    }

    platform::DynamicLibrary library_;
    void (*init_)() = nullptr;
    int (*findBusses_)() = nullptr;
    int (*findDevices_)() = nullptr;
    usb_bus* (*busses_)() = nullptr;
    usb_dev_handle* (*open_)(struct usb_device*) = nullptr;
    int (*close_)(usb_dev_handle*) = nullptr;
    int (*getStringSimple_)(usb_dev_handle*, int, char*, size_t) = nullptr;
    int (*getDescriptor_)(usb_dev_handle*, unsigned char, unsigned char, void*, int) = nullptr;
    int (*controlMessage_)(usb_dev_handle*, int, int, int, int, char*, int, int) = nullptr;
    int (*setConfiguration_)(usb_dev_handle*, int) = nullptr;
    int (*claimInterface_)(usb_dev_handle*, int) = nullptr;
    int (*releaseInterface_)(usb_dev_handle*, int) = nullptr;
    int (*setAlternateSetting_)(usb_dev_handle*, int) = nullptr;
    int (*clearHalt_)(usb_dev_handle*, unsigned int) = nullptr;
    int (*bulkRead_)(usb_dev_handle*, int, char*, int, int) = nullptr;
    int (*bulkWrite_)(usb_dev_handle*, int, char*, int, int) = nullptr;
    char* (*strerror_)() = nullptr;
};

} // namespace

const Libusb0Api& api()
{
    static std::once_flag once;
    static const Libusb0Api* bound = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        auto library = platform::DynamicLibrary::openSystem(kLibraryName);
        if (!library) {
            failure = "libusb0 runtime unavailable: " + library.error();
            return;
        }
        try {
            bound = new BoundLibusb0Api(std::move(library));
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    if (bound == nullptr)
        throw std::runtime_error(failure);
    return *bound;
}

void clearSystemError()
{
    errno = 0;
}

int systemError()
{
    return errno;
}

std::string readSerialString(usb_dev_handle* handle, int index)
{
    std::array<char, kSerialBufferSize> buffer{};
    const int length = api().getStringSimple(handle, index, buffer.data(), buffer.size());
    if (length <= 0)
        return {};
    return std::string(buffer.data(), static_cast<std::size_t>(std::min(length, kSerialBufferSize)));
}

ConfigurationAnswer getConfiguration(usb_dev_handle* handle, int timeoutMs)
{
    char value = 0;
    ConfigurationAnswer answer;
    answer.result = api().controlMessage(handle, kRequestTypeStandardIn, kRequestGetConfiguration, 0, 0, &value, 1,
                                         timeoutMs);
    if (answer.result == 1) {
        answer.value = static_cast<std::uint8_t>(value);
        answer.known = true;
    }
    return answer;
}

} // namespace transport::libusb0
