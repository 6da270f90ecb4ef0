/*
 * Splits the raw bytes of a registry value into its NUL-terminated UTF-16 strings, checking the
 * value's state and type first.
 */
#include "device/UsbDeviceRegistry.h"

namespace transport {

std::optional<std::vector<std::u16string>> readMultiStringValue(const RegistryValue& value)
{
    std::vector<std::u16string> strings;
    if (!value.present)
        return strings;
    if (!value.readable || value.type != RegistryMultiStringType || value.bytes.size() < 2)
        return std::nullopt;
    // An odd last byte is ignored: 5 bytes give 2 units.
    const std::size_t units = value.bytes.size() / 2;
    const auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(value.bytes[2 * i] | (value.bytes[2 * i + 1] << 8));
    };
    std::size_t i = 0;
    while (i < units) {
        std::u16string text;
        while (i < units && unit(i) != u'\0')
            text += unit(i++);
        if (i == units)
            return std::nullopt; // no terminating NUL inside the data
        ++i;
        // An empty string ends the list, and any data behind it is not examined.
        if (text.empty())
            break;
        strings.push_back(std::move(text));
    }
    return strings;
}

} // namespace transport
