/*
 * Reads the settle delay from the environment and parses it by hand, so that odd text gives a
 * defined result instead of an error.
 */
#include "capture/UsbActivationSettle.h"

#include "platform/environment.h"

#include <cctype>
#include <algorithm>
#include <cstdint>

namespace capture {

// An unset variable gives 800 ms, whereas text without a leading number gives no wait. " 250ms"
// gives 250, "-5" and "abc" give nothing, and "99999" gives 10000.
std::optional<std::chrono::milliseconds> parseUsbActivationSettle(std::optional<std::string_view> value)
{
    if (!value)
        return std::chrono::milliseconds(800);
    std::string_view text = *value;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        // Capping at each digit keeps the product far below the 64-bit limit however long the text
        // is.
        number = std::min<std::int64_t>(number * 10 + (c - '0'), 1'000'000'000);
    }
    if (negative || number < 1)
        return std::nullopt;
    return std::chrono::milliseconds(std::min<std::int64_t>(number, 10000));
}

std::optional<std::chrono::milliseconds> usbActivationSettleDelay()
{
    // The string needs a name here because the parser only gets a view into it.
    const std::optional<std::string> value = platform::env::get(UsbActivationSettleVariable);
    return parseUsbActivationSettle(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

} // namespace capture
