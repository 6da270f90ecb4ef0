/*
 * Builds the exception message from libusb's own name for the code, for example
 * "LIBUSB_ERROR_TIMEOUT (-7)".
 */
#include "transport/UsbError.h"

#include <fmt/format.h>
#include <libusb.h>

namespace transport {

UsbError::UsbError(std::string_view operation, std::int32_t code)
    : std::runtime_error(fmt::format("{} failed: {} ({})", operation, libusb_error_name(code), code)),
      code_(code)
{
}

} // namespace transport
