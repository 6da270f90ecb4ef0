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
    if (!(plist::parseAny(document) == value)) {
        std::fprintf(stderr, "the two readers disagree\n");
        std::abort();
    }
    (void)plist::serialize(value);
    return 0;
}
