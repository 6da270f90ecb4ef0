#pragma once
// A personalized developer image bundle for tests: a random image, a trust cache and a build
// manifest whose second identity matches the simulated phone's board and chip (the first one is
// another phone's), with a trusted entry under restore request rules, a trusted entry without a
// digest and an untrusted one; and what the stand-in signing server must find in the request.
#include "device/PropertyList.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tavrin::test {

inline constexpr std::int64_t kBundleBoardId = 0x0C;
inline constexpr std::int64_t kBundleChipId = 0x8110;

inline std::string developerManifestText(std::int64_t board = kBundleBoardId, std::int64_t chip = kBundleChipId)
{
    char boardText[32];
    char chipText[32];
    std::snprintf(boardText, sizeof boardText, "0x%llX", static_cast<unsigned long long>(board));
    std::snprintf(chipText, sizeof chipText, "0x%llx", static_cast<unsigned long long>(chip));
    const std::string rules =
        "<key>RestoreRequestRules</key><array>"
        "<dict><key>Actions</key><dict><key>EPRO</key><true/></dict>"
        "<key>Conditions</key><dict><key>ApRawProductionMode</key><true/></dict></dict>"
        "<dict><key>Actions</key><dict><key>ESEC</key><true/></dict>"
        "<key>Conditions</key><dict><key>ApRawSecurityMode</key><true/></dict></dict>"
        "<dict><key>Actions</key><dict><key>EPRO</key><false/></dict>"
        "<key>Conditions</key><dict><key>ApRawProductionMode</key><false/></dict></dict>"
        "<dict><key>Actions</key><dict><key>ESEC</key><integer>255</integer></dict>"
        "<key>Conditions</key><dict><key>ApInRomDFU</key><true/></dict></dict>"
        "</array>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>BuildIdentities</key><array>"
           "<dict><key>ApBoardID</key><string>0x99</string><key>ApChipID</key><string>0x8110</string>"
           "<key>Manifest</key><dict/></dict>"
           "<dict><key>ApBoardID</key><string>" + std::string(boardText) + "</string>"
           "<key>ApChipID</key><string>" + std::string(chipText) + "</string>"
           "<key>Manifest</key><dict>"
           "<key>LoadableTrustCache</key><dict><key>Digest</key><data>AAEC</data>"
           "<key>Info</key><dict><key>Path</key><string>Image.trustcache</string>" + rules + "</dict>"
           "<key>Trusted</key><true/></dict>"
           "<key>PersonalizedDMG</key><dict><key>Info</key><dict><key>Path</key><string>Image.dmg</string></dict>"
           "<key>Trusted</key><true/></dict>"
           "<key>Untrusted</key><dict><key>Digest</key><data>AAEC</data><key>Info</key><dict/>"
           "<key>Trusted</key><false/></dict>"
           "</dict></dict></array>"
           "<key>ProductBuildVersion</key><string>21E219</string><key>ProductVersion</key><string>17.4</string>"
           "</dict></plist>\n";
}

// Lowercase hex of raw bytes (the signing server's expectation names nonces so).
inline std::string hexText(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Writes Image.dmg (`imageSize` random bytes), BuildManifest.plist and Image.trustcache.
inline void writeDeveloperBundle(const std::filesystem::path& folder, std::size_t imageSize = 200000,
                                 unsigned seed = 7)
{
    std::filesystem::create_directories(folder);
    std::mt19937 random(seed);
    std::string image(imageSize, '\0');
    for (char& byte : image)
        byte = static_cast<char>(random() & 0xFF);
    std::ofstream(folder / "Image.dmg", std::ios::binary) << image;
    std::ofstream(folder / "Image.trustcache", std::ios::binary) << "trust-cache-" << seed;
    std::ofstream(folder / "BuildManifest.plist", std::ios::binary) << developerManifestText();
}

// What the signing server must find for the simulated phone (see SimDeveloperImage).
inline nlohmann::json signingExpectation(std::int64_t ecid, const std::string& nonceHex)
{
    return {{"board", kBundleBoardId},
            {"chip", kBundleChipId},
            {"ecid", ecid},
            {"nonce", nonceHex},
            {"identifiers", {{"Ap,ProductType", "iPhone14,2"}, {"Ap,Target", "D63AP"}}},
            {"entries", {"LoadableTrustCache", "PersonalizedDMG"}},
            {"absent", {"Untrusted"}},
            {"rules", {{"LoadableTrustCache", {{"EPRO", true}, {"ESEC", true}}}}}};
}

} // namespace tavrin::test
