#pragma once
// The cryptex developer image the bridge installs: its five files with their pinned sizes and
// SHA-256 digests, its build, and the repository revision they are taken from. The digests are
// settings ("cryptex" in "ddi_sources.json"); without them no bundle validates.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bridge::ddi {

inline constexpr std::string_view kCryptexBuild = "27A5228h";
inline constexpr std::string_view kCryptexRepositoryFolder = "PersonalizedImages/Xcode_iOS_DDI_Cryptex";
inline constexpr std::string_view kCryptexFolderName = "Xcode_iOS_DDI_Cryptex";
inline constexpr std::string_view kCryptexManifestName = "BuildManifest.plist";

struct CryptexPinnedFile {
    std::string name;
    std::int64_t size = 0;
    std::string sha256; // 64 lowercase hex digits; empty when not configured

    friend bool operator==(const CryptexPinnedFile&, const CryptexPinnedFile&) = default;
};

struct CryptexPins {
    std::string revision;
    std::string build = std::string(kCryptexBuild);
    std::vector<CryptexPinnedFile> files; // in bundle order
};

// The bundle order and the sizes of the files of build 27A5228h.
inline constexpr std::array<std::pair<std::string_view, std::int64_t>, 5> kCryptexFiles{{
    {"BuildManifest.plist", 804946},
    {"Image.dmg", 15895040},
    {"Image.dmg.trustcache", 1895},
    {"Image.dmg.cryptex_info", 430},
    {"Image.dmg.root_hash", 229},
}};

// The build manifest's payload entries and the files they describe.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCryptexPayloads{{
    {"Cryptex1,GenericDmg", "Image.dmg"},
    {"Cryptex1,GenericTrustCache", "Image.dmg.trustcache"},
    {"Cryptex1,CryptexInfoPlist", "Image.dmg.cryptex_info"},
    {"Cryptex1,GenericVolume", "Image.dmg.root_hash"},
}};

} // namespace bridge::ddi
