#include "ddi/CryptexBundle.h"

#include "BridgeErrors.h"
#include "ddi/DdiCache.h"
#include "ddi/DdiDigests.h"
#include "ddi/DdiFiles.h"

#include "device/Base64.h"
#include "platform/crypto.h"
#include "platform/paths.h"

#include <future>
#include <optional>

namespace bridge::ddi {
namespace {

namespace fs = std::filesystem;
using plist::Value;

[[noreturn]] void valueError(const std::string& text)
{
    throw BridgeFailure("ValueError", text);
}

constexpr std::size_t kLargestFile = 64 * 1024 * 1024;

template <typename Hash>
std::string digestOf(const std::string& bytes)
{
    Hash hash;
    hash.update(std::string_view(bytes));
    const auto digest = hash.finish();
    if (!digest)
        valueError("The system's digest provider failed.");
    return std::string(digest->begin(), digest->end());
}

std::string hexOf(const std::string& raw)
{
    return toHex(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
}

bool isPayloadFile(std::string_view name)
{
    for (const auto& [entry, file] : kCryptexPayloads) {
        if (file == name)
            return true;
    }
    return false;
}

const Value& member(const Value& value, std::string_view key, Value::Kind kind, const char* cause)
{
    const Value* found = value.find(key);
    if (found == nullptr || found->kind() != kind)
        valueError(cause);
    return *found;
}

} // namespace

fs::path cryptexFolderBesideProgram()
{
    return platform::paths::executableDirectory() / "ddi" / std::string(kCryptexFolderName);
}

fs::path cryptexCacheFolder(const CryptexPins& pins)
{
    const fs::path home = developerImageHome();
    if (home.empty())
        return {};
    return home / "Tavrin" / "DDI" / "Cryptex1" / pins.revision;
}

const Value& cryptexBuildIdentity(const Value& manifest)
{
    const Value& identities = member(manifest, "BuildIdentities", Value::Array, "Cryptex DDI has no build identities");
    for (const Value& identity : identities.array()) {
        const Value* info = identity.find("Info");
        const Value* variant = info == nullptr ? nullptr : info->find("Variant");
        if (variant != nullptr && variant->kind() == Value::String &&
            variant->text().ends_with("Developer Disk Image Cryptex"))
            return identity;
    }
    valueError("Cryptex DDI has no developer cryptex build identity");
}

void checkCryptexManifest(const Value& manifest, const std::string& build,
                          const std::map<std::string, std::string, std::less<>>& sha384ByFile)
{
    const Value* version = manifest.find("ProductBuildVersion");
    if (version == nullptr || version->kind() != Value::String || version->text() != build)
        valueError("Cryptex DDI build mismatch");
    const Value& identity = cryptexBuildIdentity(manifest);
    const Value& entries = member(identity, "Manifest", Value::Dictionary, "Cryptex payload path/digest mismatch");
    for (const auto& [entryName, file] : kCryptexPayloads) {
        const Value& entry = member(entries, entryName, Value::Dictionary, "Cryptex payload path/digest mismatch");
        const Value& info = member(entry, "Info", Value::Dictionary, "Cryptex payload path/digest mismatch");
        const Value& path = member(info, "Path", Value::String, "Cryptex payload path/digest mismatch");
        const Value& digest = member(entry, "Digest", Value::Data, "Cryptex payload path/digest mismatch");
        const auto actual = sha384ByFile.find(file);
        const std::optional<std::string> expected = plist::decodeBase64(digest.text());
        if (path.text() != file || actual == sha384ByFile.end() || !expected || *expected != actual->second)
            valueError("Cryptex payload path/digest mismatch");
    }
}

void validate_cryptex_bundle(const fs::path& folder, const CryptexPins& pins)
{
    try {
        std::map<std::string, std::string, std::less<>> sha384ByFile;
        std::optional<Value> manifest;
        for (const CryptexPinnedFile& pinned : pins.files) {
            const std::string bytes = readSmallFile(folder / pinned.name, kLargestFile);
            // The image is most of the bundle: its SHA-384 runs beside its SHA-256.
            std::future<std::string> sha384;
            if (isPayloadFile(pinned.name))
                sha384 = std::async(std::launch::async, [&bytes] { return digestOf<platform::crypto::Sha384>(bytes); });
            const std::string sha256 = hexOf(digestOf<platform::crypto::Sha256>(bytes));
            if (sha384.valid())
                sha384ByFile.emplace(pinned.name, sha384.get());
            if (static_cast<std::int64_t>(bytes.size()) != pinned.size || pinned.sha256.empty() || sha256 != pinned.sha256)
                valueError("Cryptex DDI size/hash mismatch");
            if (pinned.name == kCryptexManifestName)
                manifest = plist::parseAny(bytes);
        }
        if (!manifest || pins.files.size() != kCryptexFiles.size())
            valueError("Cryptex DDI size/hash mismatch");
        checkCryptexManifest(*manifest, pins.build, sha384ByFile);
    } catch (const BridgePrerequisiteError&) {
        throw;
    } catch (const std::exception&) {
        const std::exception_ptr failure = std::current_exception();
        throw BridgePrerequisiteError("developer_image_bundle_invalid",
                                      "Cryptex DDI validation failed (" + failureTypeName(failure) + ").", failure);
    }
}

CryptexAssets loadCryptexAssets(const fs::path& folder)
{
    CryptexAssets assets;
    assets.image = readSmallFile(folder / "Image.dmg", kLargestFile);
    assets.trustCache = readSmallFile(folder / "Image.dmg.trustcache", kLargestFile);
    assets.info = readSmallFile(folder / "Image.dmg.cryptex_info", kLargestFile);
    assets.volumeHash = readSmallFile(folder / "Image.dmg.root_hash", kLargestFile);
    try {
        plist::parseAny(assets.info);
    } catch (const plist::ParseError&) {
        valueError("The cryptex information list does not parse.");
    }
    const Value manifest = plist::parseAny(readSmallFile(folder / std::string(kCryptexManifestName), kLargestFile));
    assets.buildIdentity = cryptexBuildIdentity(manifest);
    // The install names the cryptex by its identity's own Cryptex1 parameters (its type, nonce
    // domain and the like); the identity's nested entries (its manifest, its information) stay out.
    Value::DictionaryType properties;
    for (const auto& [key, value] : assets.buildIdentity.dictionary())
        if (key.starts_with("Cryptex1,") && value.kind() != Value::Dictionary && value.kind() != Value::Array)
            properties.emplace(key, value);
    assets.properties = Value(std::move(properties));
    const Value* domain = assets.buildIdentity.find("Cryptex1,NonceDomain");
    if (domain == nullptr || domain->kind() != Value::Integer)
        valueError("The cryptex build identity names no nonce domain.");
    assets.nonceDomain = domain->integer();
    return assets;
}

} // namespace bridge::ddi
