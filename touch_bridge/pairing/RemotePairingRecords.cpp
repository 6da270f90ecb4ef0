#include "pairing/RemotePairingRecords.h"

#include "BridgeErrors.h"

#include "device/Base64.h"
#include "platform/paths.h"
#include "platform/private_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace bridge::pairing {
namespace {

constexpr char kSuffix[] = ".json";

std::string base64(const Bytes& bytes)
{
    return plist::encodeBase64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Bytes unbase64(const nlohmann::json& document, const char* key)
{
    const auto found = document.find(key);
    if (found == document.end() || !found->is_string())
        return {};
    const auto decoded = plist::decodeBase64(found->get<std::string>());
    return decoded ? Bytes(decoded->begin(), decoded->end()) : Bytes{};
}

// A file name made only of the identifier's safe characters, so an identifier cannot lead
// outside the folder.
bool isSafeName(const std::string& identifier)
{
    return !identifier.empty() && identifier.size() <= 64
        && std::all_of(identifier.begin(), identifier.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
           });
}

} // namespace

bool isUsableRecordIdentifier(const std::string& identifier)
{
    std::string digits;
    for (char c : identifier)
        if (c != '-')
            digits.push_back(c);
    return (digits.size() == 24 || digits.size() == 40)
        && std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

RemotePairingRecords::RemotePairingRecords(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path RemotePairingRecords::defaultFolder()
{
    return platform::paths::userDataDirectory() / "tavrin" / "remote_pairing";
}

std::filesystem::path RemotePairingRecords::fileOf(const std::string& identifier) const
{
    return folder_ / (identifier + kSuffix);
}

std::vector<std::string> RemotePairingRecords::identifiers() const
{
    std::vector<std::string> found;
    if (!std::filesystem::exists(folder_))
        return found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.ends_with(kSuffix))
            found.push_back(name.substr(0, name.size() - (sizeof kSuffix - 1)));
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<RemotePairingRecord> RemotePairingRecords::load(const std::string& identifier) const
{
    if (!isSafeName(identifier))
        return std::nullopt;
    std::ifstream file(fileOf(identifier));
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    const auto document = nlohmann::json::parse(text.str(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    RemotePairingRecord record;
    record.identifier = document.value("identifier", identifier);
    record.hostIdentifier = document.value("hostIdentifier", std::string());
    record.hostPrivateKey = unbase64(document, "hostPrivateKey");
    record.hostPublicKey = unbase64(document, "hostPublicKey");
    record.devicePublicKey = unbase64(document, "devicePublicKey");
    if (record.hostIdentifier.empty() || record.hostPrivateKey.size() != kKeyBytes || record.devicePublicKey.size() != kKeyBytes)
        return std::nullopt;
    return record;
}

void RemotePairingRecords::save(const RemotePairingRecord& record) const
{
    if (!isSafeName(record.identifier))
        throw BridgeFailure("PairRecordStoreError", "a RemotePairing record identifier may hold only letters, digits and '-'");
    if (const auto error = platform::private_file::ensureFolder(folder_))
        throw BridgeFailure("PairRecordStoreError", "the RemotePairing record folder cannot be made: " + error.message());
    const nlohmann::json document = {{"identifier", record.identifier},
                                     {"hostIdentifier", record.hostIdentifier},
                                     {"hostPrivateKey", base64(record.hostPrivateKey)},
                                     {"hostPublicKey", base64(record.hostPublicKey)},
                                     {"devicePublicKey", base64(record.devicePublicKey)}};
    const std::string text = document.dump(2) + "\n";
    // Written beside the record and renamed over it, so a reader never sees half a record.
    const auto staging = folder_ / ("." + record.identifier + ".new");
    std::error_code ignored;
    std::filesystem::remove(staging, ignored);
    if (const auto error = platform::private_file::createExclusive(staging, std::span<const char>(text.data(), text.size())))
        throw BridgeFailure("PairRecordStoreError", "the RemotePairing record cannot be written: " + error.message());
    std::error_code renamed;
    std::filesystem::rename(staging, fileOf(record.identifier), renamed);
    if (renamed) {
        std::filesystem::remove(staging, ignored);
        throw BridgeFailure("PairRecordStoreError", "the RemotePairing record cannot be stored: " + renamed.message());
    }
}

} // namespace bridge::pairing
