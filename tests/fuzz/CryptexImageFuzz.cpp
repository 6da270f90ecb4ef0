// What the cryptex image reads from outside: the first byte picks the reader (a build manifest
// checked for its build, developer identity and payload digests; or a document whose first
// element is taken as the build identity and, when it has a second, the phone's identifiers, made
// into a signing request). Nothing may crash; the readers may only refuse with the bridge's
// failures or the property-list parser's.
#include "BridgeErrors.h"
#include "ddi/CryptexBundle.h"
#include "ddi/PersonalizationRequest.h"

#include "device/PropertyList.h"

#include <cstdint>
#include <map>
#include <string>

namespace {

void readInput(std::uint8_t which, const std::string& input)
{
    const plist::Value document = plist::parseAny(input);
    if (which % 2 == 0) {
        std::map<std::string, std::string, std::less<>> digests;
        for (const auto& [entry, file] : bridge::ddi::kCryptexPayloads)
            digests.emplace(std::string(file), std::string(48, '\x11'));
        bridge::ddi::checkCryptexManifest(document, "27A5228h", digests);
        return;
    }
    plist::Value identity = document;
    plist::Value identifiers{plist::Value::DictionaryType{}};
    if (document.kind() == plist::Value::Array && !document.array().empty()) {
        identity = document.array()[0];
        if (document.array().size() > 1)
            identifiers = document.array()[1];
    }
    (void)bridge::ddi::cryptex_personalization_request(identity, identifiers, "nonce");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    try {
        readInput(data[0], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    } catch (const bridge::BridgeFailure&) {
    } catch (const plist::ParseError&) {
    }
    return 0;
}
