#pragma once
// The cryptex bundle on disk: where it is looked for, its validation against the pinned sizes and
// SHA-256 digests and against its own build manifest (build, identity, SHA-384 payload digests),
// and its assets as the phone's cryptex service installs them.
#include "ddi/CryptexPins.h"

#include "device/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace bridge::ddi {

// "ddi/Xcode_iOS_DDI_Cryptex" beside the program.
std::filesystem::path cryptexFolderBesideProgram();
// <developer image home>/Tavrin/DDI/Cryptex1/<revision>; empty when there is no home.
std::filesystem::path cryptexCacheFolder(const CryptexPins& pins);

// The first build identity whose "Info"."Variant" ends with "Developer Disk Image Cryptex".
// Throws a "ValueError" failure when there is none.
const plist::Value& cryptexBuildIdentity(const plist::Value& manifest);

// The manifest checks: its build, its identity and, for each payload entry, the file it names
// and the SHA-384 (raw bytes) of that file. Throws a "ValueError" failure with the cause text.
void checkCryptexManifest(const plist::Value& manifest, const std::string& build,
                          const std::map<std::string, std::string, std::less<>>& sha384ByFile);

// Throws "developer_image_bundle_invalid", "Cryptex DDI validation failed (<kind>)." unless
// `folder` holds the pinned bundle.
void validate_cryptex_bundle(const std::filesystem::path& folder, const CryptexPins& pins);

struct CryptexAssets {
    std::string image;
    std::string trustCache;
    std::string info;
    std::string volumeHash;
    // The build identity's "Cryptex1,*" parameters, as the install passes them on.
    plist::Value properties;
    plist::Value buildIdentity;
    std::int64_t nonceDomain = 0;
};

// The assets of a validated folder. Throws a "ValueError" failure when the identity names no
// nonce domain or the information list does not parse.
CryptexAssets loadCryptexAssets(const std::filesystem::path& folder);

} // namespace bridge::ddi
