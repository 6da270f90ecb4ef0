#pragma once
// The request for a personalization ticket of a developer image: the phone's identifiers and
// nonce, and the trusted entries of the build identity that matches the phone. It carries device
// identifiers and a nonce, so it is never logged.
#include "device/PropertyList.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bridge::ddi {

// The nonce domain the phone personalizes developer disk images in.
inline constexpr char kDeveloperImageNonceDomain[] = "DeveloperDiskImage";

// The fields every signing request starts with: host platform, version and a fresh identifier.
plist::Value::DictionaryType emptySigningRequest();

// The first of the manifest's "BuildIdentities" whose "ApBoardID" and "ApChipID" (numbers in C
// notation) are the phone's; throws a "ValueError" failure ("No DDI identity matches this
// device.") when there is none, or when the manifest lacks the keys.
const plist::Value& matchingBuildIdentity(const plist::Value& manifest, std::int64_t boardId, std::int64_t chipId);

// Applies the restore request rules whose conditions all hold for `parameters` to `entry`.
void applyRestoreRequestRules(plist::Value& entry, const plist::Value& rules, const plist::Value& parameters);

// The serialized (XML) request. `identifiers` is the phone's personalization identifier
// dictionary ("BoardId", "ChipID" and the "Ap," keys); `nonce` the raw nonce bytes. Missing or
// malformed keys throw a "ValueError" failure.
std::string personalization_request(const plist::Value& manifest, const plist::Value& identifiers,
                                    std::int64_t ecid, std::string_view nonce);

// The serialized (XML) request for a cryptex: the identity's Cryptex1 tags and trusted payload
// entries, the phone's identifiers and the cryptex nonce (raw bytes).
std::string cryptex_personalization_request(const plist::Value& identity, const plist::Value& identifiers,
                                            std::string_view nonce);

} // namespace bridge::ddi
