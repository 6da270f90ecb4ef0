#include "sim/cryptex/CryptexBundleFixture.h"

#include "ddi/DdiDigests.h"
#include "ddi/DdiFiles.h"

#include "device/Base64.h"
#include "device/PropertyList.h"
#include "platform/crypto.h"

#include <fstream>
#include <stdexcept>

namespace tavrin::sim {
namespace {

namespace fs = std::filesystem;
using plist::Value;

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string randomBytes(std::size_t size)
{
    std::string bytes(size, '\0');
    if (!platform::crypto::randomBytes(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size())))
        throw std::runtime_error("no random bytes");
    return bytes;
}

std::string sha384(const std::string& bytes)
{
    platform::crypto::Sha384 hash;
    hash.update(std::string_view(bytes));
    const auto digest = hash.finish();
    return std::string(digest->begin(), digest->end());
}

} // namespace

std::string cryptexFixtureManifest(const std::string& build, const fs::path& folder)
{
    Value::DictionaryType entries;
    for (const auto& [entry, file] : bridge::ddi::kCryptexPayloads) {
        Value::DictionaryType info;
        info.emplace("Path", Value(std::string(file)));
        Value::DictionaryType item;
        item.emplace("Info", Value(std::move(info)));
        item.emplace("Digest", Value::data(plist::encodeBase64(
                                   sha384(bridge::ddi::readSmallFile(folder / std::string(file), std::size_t{1} << 30)))));
        item.emplace("Trusted", Value(true));
        entries.emplace(std::string(entry), Value(std::move(item)));
    }
    Value::DictionaryType other;
    other.emplace("Info", Value(Value::DictionaryType{{"Variant", Value("Customer Install")}}));
    Value::DictionaryType identity;
    identity.emplace("Info", Value(Value::DictionaryType{{"Variant", Value("iOS Developer Disk Image Cryptex")}}));
    identity.emplace("Cryptex1,NonceDomain", Value(kFixtureNonceDomain));
    identity.emplace("Cryptex1,Type", Value(static_cast<std::int64_t>(0x10000)));
    identity.emplace("Manifest", Value(std::move(entries)));
    Value::DictionaryType manifest;
    manifest.emplace("ProductBuildVersion", Value(build));
    manifest.emplace("BuildIdentities", Value(Value::ArrayType{Value(std::move(other)), Value(std::move(identity))}));
    return plist::serialize(Value(std::move(manifest)));
}

bridge::ddi::CryptexPins writeCryptexBundle(const fs::path& folder, const CryptexFixtureOptions& options)
{
    fs::create_directories(folder);
    writeBytes(folder / "Image.dmg", randomBytes(options.imageSize));
    writeBytes(folder / "Image.dmg.trustcache", randomBytes(1895));
    writeBytes(folder / "Image.dmg.cryptex_info",
               plist::serialize(Value(Value::DictionaryType{{"CFBundleIdentifier", Value("com.apple.developer.cryptex")},
                                                            {"CFBundleVersion", Value(options.build)}})));
    writeBytes(folder / "Image.dmg.root_hash", randomBytes(229));
    writeBytes(folder / "BuildManifest.plist", cryptexFixtureManifest(options.build, folder));
    bridge::ddi::CryptexPins pins;
    pins.revision = options.revision;
    pins.build = options.build;
    for (const auto& [name, size] : bridge::ddi::kCryptexFiles) {
        const fs::path file = folder / std::string(name);
        pins.files.push_back({std::string(name), static_cast<std::int64_t>(fs::file_size(file)),
                              bridge::ddi::sha256File(file)});
    }
    return pins;
}

void rewriteFile(const fs::path& file, const std::function<void(std::string&)>& change)
{
    std::string bytes = bridge::ddi::readSmallFile(file, std::size_t{1} << 30);
    change(bytes);
    writeBytes(file, bytes);
}

} // namespace tavrin::sim
