// What the developer environment reads from outside: the first byte picks the reader (the
// signing answer, an image-mounter reply, a build manifest walked into a signing request, or
// restore request rules applied to an entry); the rest is its input. Nothing may crash, and the
// readers may only refuse with the bridge's failures or the property-list parser's.
#include "BridgeErrors.h"
#include "ddi/ImageMounterClient.h"
#include "ddi/PersonalizationRequest.h"
#include "ddi/SigningAnswer.h"

#include "device/PropertyList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

plist::Value identifiers()
{
    plist::Value::DictionaryType fields;
    fields.emplace("BoardId", plist::Value(0x0C));
    fields.emplace("ChipID", plist::Value(0x8110));
    fields.emplace("Ap,ProductType", plist::Value("iPhone14,2"));
    return plist::Value(std::move(fields));
}

plist::Value ruleParameters()
{
    plist::Value::DictionaryType fields;
    fields.emplace("ApProductionMode", plist::Value(true));
    fields.emplace("ApSecurityMode", plist::Value(true));
    return plist::Value(std::move(fields));
}

void readInput(std::uint8_t which, const std::string& input)
{
    switch (which % 4) {
    case 0: {
        const std::vector<std::string> keys{"Cryptex1,Ticket", "ApImg4Ticket"};
        (void)bridge::ddi::ticketFromSigningAnswer(input, keys);
        break;
    }
    case 1: {
        const plist::Value reply = plist::parseAny(input);
        (void)bridge::ddi::lookupSignatures(reply);
        (void)bridge::ddi::mountedEntries(reply);
        (void)bridge::ddi::imageMounterFailure("MountImage", reply);
        (void)bridge::ddi::imageMounterFailure("UnmountImage", reply);
        break;
    }
    case 2: {
        const plist::Value manifest = plist::parseAny(input);
        (void)bridge::ddi::personalization_request(manifest, identifiers(), 1, "nonce");
        break;
    }
    default: {
        plist::Value::DictionaryType entry;
        entry.emplace("Digest", plist::Value::data(""));
        plist::Value target(std::move(entry));
        bridge::ddi::applyRestoreRequestRules(target, plist::parseAny(input), ruleParameters());
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        readInput(data[0], input);
    } catch (const bridge::BridgeFailure&) {
    } catch (const plist::ParseError&) {
    }
    return 0;
}
