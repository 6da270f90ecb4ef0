// What the cryptex image reads from outside: the first byte picks the reader (a build manifest
// checked for its build, developer identity and payload digests; a document whose first element
// is taken as the build identity and, when it has a second, the phone's identifiers, made into a
// signing request; or an XPC payload read as the cryptex service's answer to each of its
// routines). Nothing may crash; the readers may only refuse with the bridge's failures or the
// property-list parser's.
#include "BridgeErrors.h"
#include "ddi/CryptexAnswer.h"
#include "ddi/CryptexBundle.h"
#include "ddi/PersonalizationRequest.h"

#include "device/PropertyList.h"
#include "remote/XpcCodec.h"

#include <cstdint>
#include <map>
#include <string>

namespace {

// Each routine's reader on the answer, as far as it gets; one refusing does not stop the next.
void readAnswer(const std::string& input)
{
    using namespace bridge::ddi;
    const bridge::remote::XpcObject answer =
        bridge::remote::decodeXpcPayload(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    const auto each = [&](const char* routine, auto read) {
        try {
            read(cryptexAnswerArguments(routine, answer));
        } catch (const bridge::BridgeFailure&) {
        }
    };
    each("copy-installed", [](const auto& arguments) { (void)installedCryptexesIn(arguments); });
    each("read-personalization-id", [](const auto& arguments) { (void)personalizationIdentifiersIn(arguments); });
    each("get-nonce", [](const auto& arguments) { (void)cryptexNonceIn(arguments); });
    each("install", [](const auto& arguments) { (void)xpcFromPlist(plistFromXpc(arguments)); });
}

void readInput(std::uint8_t which, const std::string& input)
{
    if (which % 3 == 2) {
        readAnswer(input);
        return;
    }
    const plist::Value document = plist::parseAny(input);
    if (which % 3 == 0) {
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
