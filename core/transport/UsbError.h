#pragma once
// The exception of every failed libusb-1.0 call of the core.
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace transport {

class UsbError : public std::runtime_error {
public:
    // "<operation> failed: <libusb error name> (<code>)".
    UsbError(std::string_view operation, std::int32_t code);

    std::int32_t code() const noexcept { return code_; }

private:
    std::int32_t code_;
};

} // namespace transport
