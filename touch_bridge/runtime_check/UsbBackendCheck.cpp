// The USB access library's two backends, bound as the capture mux binds them: libusb 0.1 by its
// library name, libusb 1.0 initialised and released again. No device is enumerated or opened.
#include "runtime_check/BridgeRuntimeCheck.h"

#include "platform/dynamic_library.h"

namespace bridge {
namespace {

constexpr char Libusb0File[] = "libusb-0.1.so.4";
constexpr char Libusb1File[] = "libusb-1.0.so.0";

platform::DynamicLibrary openBackend(const char* file)
{
    platform::DynamicLibrary library = platform::DynamicLibrary::openSystem(file);
    if (!library)
        throw RuntimeCheckError(std::string(file) + " could not be loaded: " + library.error());
    return library;
}

} // namespace

std::vector<std::string> check_usb_backends()
{
    const platform::DynamicLibrary libusb0 = openBackend(Libusb0File);
    if (libusb0.resolve("usb_init") == nullptr || libusb0.resolve("usb_find_busses") == nullptr)
        throw RuntimeCheckError("USB backend could not be loaded: libusb0");

    const platform::DynamicLibrary libusb1 = openBackend(Libusb1File);
    using Init = int (*)(void**);
    using Exit = void (*)(void*);
    const auto init = reinterpret_cast<Init>(libusb1.resolve("libusb_init"));
    const auto exit = reinterpret_cast<Exit>(libusb1.resolve("libusb_exit"));
    void* context = nullptr;
    if (init == nullptr || exit == nullptr || init(&context) != 0)
        throw RuntimeCheckError("USB backend could not be loaded: libusb1");
    exit(context);
    return {"usb_backend_libusb0", "usb_backend_libusb1"};
}

} // namespace bridge
