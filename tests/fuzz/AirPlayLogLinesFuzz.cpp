// Any text of the AirPlay library's log reaches the three structured-line parsers without harm,
// and what they accept keeps their limits.
#include "MirrorLogParsers.h"

#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool printable(std::string_view text)
{
    for (char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    wireless_host::parseVideoDiagLine(text);
    if (const auto header = wireless_host::parseMirrorStatusLine(text)) {
        const std::string_view device = hub::readText(header->deviceId);
        require(!device.empty() && device.size() <= 63 && printable(device));
        if (header->type == static_cast<std::uint16_t>(HubMessageType::MirrorState))
            require(header->flags <= 2);
        else
            require(header->width >= 1 && header->width <= 16384 && header->height >= 1 && header->height <= 16384
                    && header->pitchY >= 1 && header->pitchY <= 16384 && header->pitchU >= 1
                    && header->pitchU <= 16384);
    }
    if (const auto info = wireless_host::parseDeviceInfoLine(text))
        require(!info->deviceId.empty() && info->deviceId.size() <= 63 && info->model.size() <= 63
                && info->osVersion.size() <= 31 && printable(info->deviceId + info->model + info->osVersion));
    return 0;
}
