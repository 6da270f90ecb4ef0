#pragma once
// The phone's cryptex service speaks in routines: a request {"routine": <name>, "argv": {...}}
// and an answer {"error": <errno>, "argv": {...}}, or a "cferr" dictionary when the routine
// failed with a described error. These read the answers into what the preparation uses; every
// shape they do not expect is a "CryptexAnswerError" failure, a refusal a "CryptexServiceError".
#include "ddi/CryptexService.h"

#include "device/PropertyList.h"
#include "remote/XpcObject.h"

#include <string>
#include <vector>

namespace bridge::ddi {

// The answer's "argv"; an answer without one has an empty dictionary.
remote::XpcObject cryptexAnswerArguments(const std::string& routine, const remote::XpcObject& answer);

// "copy-installed": "remote-cryptex-array" of {"remote-cryptex-identifier", "remote-cryptex-version"};
// no array is no cryptex.
std::vector<InstalledCryptex> installedCryptexesIn(const remote::XpcObject& arguments);

// "read-personalization-id": the phone's identifiers under the signing request's names (the
// service's own "img4_chip_*" names are renamed to their "Ap*" tags; other keys stay).
plist::Value personalizationIdentifiersIn(const remote::XpcObject& arguments);

// "get-nonce": the nonce inside the service's nonce structure (two leading bytes, the nonce, its
// length as four little-endian bytes).
std::string cryptexNonceIn(const remote::XpcObject& arguments);

// An XPC value as a property-list value (unsigned integers above the signed range refused).
plist::Value plistFromXpc(const remote::XpcObject& value);
// A property-list value as the service takes it: integers as unsigned where they are not negative.
remote::XpcObject xpcFromPlist(const plist::Value& value);

} // namespace bridge::ddi
