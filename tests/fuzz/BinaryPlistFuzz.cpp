// Any bytes either read as a binary property list (bplist00) or are refused with
// plist::ParseError; the reader that tells the two forms apart gives the same value, and a value
// that was read can be written out.
#include "device/PropertyList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The magic comes first so that mutations spend their time on the document's body.
    std::string document = "bplist00";
    document.append(reinterpret_cast<const char*>(data), size);
    plist::Value value;
    try {
        value = plist::parseBinary(document);
    } catch (const plist::ParseError&) {
        return 0;
    }
    // Compared as written text: a NaN real is not equal to itself.
    const std::string written = plist::serialize(value);
    if (plist::serialize(plist::parseAny(document)) != written) {
        std::fprintf(stderr, "the two readers disagree: %s\n", written.c_str());
        std::abort();
    }
    return 0;
}
