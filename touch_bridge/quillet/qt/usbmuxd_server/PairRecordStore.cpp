#include "qt/usbmuxd_server/PairRecordStore.h"

#include "device/Base64.h"

#include "platform/guid.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace quillet {
namespace {

// Used when the system configuration cannot be read: the same in every run, so clients that
// remember it see one host.
constexpr char kFixedBuid[] = "20260101-000000000000000001";

std::string normalized(std::string_view text)
{
    std::string out;
    for (const char c : text)
        if (c != '-')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

bool allHex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

bool wellFormed(std::string_view id)
{
    if (id.size() == 40)
        return allHex(id);
    if (id.size() == 24)
        return allHex(id);
    if (id.size() == 25 && id[8] == '-')
        return allHex(id.substr(0, 8)) && allHex(id.substr(9));
    return false;
}

std::optional<std::string> wholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

} // namespace

PairRecordStore::PairRecordStore(std::filesystem::path folder, std::string servedSerial)
    : folder_(std::move(folder)), servedSerial_(std::move(servedSerial))
{
}

bool PairRecordStore::validFor(std::string_view identifier) const
{
    return wellFormed(identifier) && normalized(identifier) == normalized(servedSerial_);
}

std::optional<std::string> PairRecordStore::readFile(const std::string& name) const
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(folder_, error), error);
    if (error)
        return std::nullopt;
    const std::filesystem::path file = std::filesystem::weakly_canonical(folder / (name + ".plist"), error);
    if (error || file.parent_path() != folder || !std::filesystem::is_regular_file(file, error) || error)
        return std::nullopt;
    return wholeFile(file);
}

std::optional<plist::Value> PairRecordStore::read(std::string_view identifier) const
{
    if (!validFor(identifier))
        return std::nullopt;
    for (const auto& [key, record] : saved_)
        if (validFor(key))
            return record;
    const std::string id(identifier);
    std::string bare;
    std::copy_if(id.begin(), id.end(), std::back_inserter(bare), [](char c) { return c != '-'; });
    std::string servedBare;
    std::copy_if(servedSerial_.begin(), servedSerial_.end(), std::back_inserter(servedBare), [](char c) { return c != '-'; });
    const std::string dashed = bare.size() == 24 ? bare.substr(0, 8) + "-" + bare.substr(8) : bare;
    std::vector<std::string> tried;
    for (const std::string& name : {id, bare, servedSerial_, servedBare, dashed}) {
        if (name.empty() || std::find(tried.begin(), tried.end(), name) != tried.end())
            continue;
        tried.push_back(name);
        if (auto bytes = readFile(name))
            return plist::Value::data(plist::encodeBase64(*bytes));
    }
    return std::nullopt;
}

bool PairRecordStore::save(std::string_view identifier, const plist::Value& data)
{
    if (!validFor(identifier) || data.kind() != plist::Value::Data)
        return false;
    saved_.insert_or_assign(servedSerial_, data);
    return true;
}

bool PairRecordStore::remove(std::string_view identifier)
{
    if (!validFor(identifier))
        return false;
    std::erase_if(saved_, [&](const auto& entry) { return validFor(entry.first); });
    return true;
}

std::string PairRecordStore::readBuid() const
{
    const auto bytes = wholeFile(folder_ / "SystemConfiguration.plist");
    if (!bytes)
        return kFixedBuid;
    try {
        const plist::Value configuration = plist::parseAny(*bytes);
        const plist::Value* buid = configuration.find("SystemBUID");
        if (buid && buid->kind() == plist::Value::String && !buid->text().empty())
            return buid->text();
    } catch (const plist::ParseError&) {
        return kFixedBuid;
    }
    const auto guid = platform::guid::create();
    if (!guid)
        return kFixedBuid;
    const std::string text = platform::guid::toRegistryText(*guid);
    return text.substr(1, text.size() - 2);
}

} // namespace quillet
