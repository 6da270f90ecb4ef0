// Any input either reads to a value or is refused with plist::ParseError; a value that was read
// is written and read again to an equal value.
#include "device/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view document(reinterpret_cast<const char*>(data), size);
    plist::Value value;
    try {
        value = plist::parse(document);
    } catch (const plist::ParseError&) {
        return 0;
    }
    const std::string written = plist::serialize(value);
    try {
        if (plist::parse(written) == value)
            return 0;
        std::fprintf(stderr, "read back to a different value: %s\n", written.c_str());
    } catch (const plist::ParseError& error) {
        std::fprintf(stderr, "written document not readable (%s): %s\n", error.what(), written.c_str());
    }
    std::abort();
}
