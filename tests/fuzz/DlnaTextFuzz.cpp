// Any bytes from a controller through the renderer's byte-wise XML and media-time readers: no
// crash, no read outside the input, and what they give back stays consistent.
#include "MediaTime.h"
#include "XmlText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace wireless_host::dlna;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first byte picks an element name of one to four letters, so matching tags are found.
    const std::string_view names[] = {"res", "duration", "Target", "a"};
    const std::string_view name = size > 0 ? names[data[0] % 4] : names[0];
    const std::string_view xml = size > 0 ? input.substr(1) : input;

    if (const auto text = xmlElementText(xml, name); text && text->size() > xml.size())
        std::abort();
    if (const auto value = xmlAttributeValue(xml, name, "duration"); value && value->size() > xml.size())
        std::abort();
    if (xmlUnescape(xml).size() > xml.size())
        std::abort();
    if (xmlUnescape(xmlEscape(xml)) != xml)
        std::abort();
    if (const auto seconds = parseMediaTime(xml); seconds && !(*seconds >= 0 && *seconds <= kMaxMediaSeconds))
        std::abort();
    if (const auto seconds = metadataDuration(xml); seconds && !(std::isfinite(*seconds) && *seconds >= 0))
        std::abort();
    (void)formatMediaTime(trackDuration(xml, xml, 1.0));
    return 0;
}
