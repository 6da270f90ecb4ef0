#include "gate/MediaAuthErrorDetail.h"

#include "protocol/BridgeText.h"

#include "device/PropertyList.h"

#include <array>
#include <optional>
#include <string_view>

namespace bridge {
namespace {

using remote::XpcDictionary;
using remote::XpcEntry;
using remote::XpcObject;

constexpr std::size_t DetailCodePoints = 180;

struct Labels {
    // domain, code, reason, description: the order of the detail.
    std::array<std::optional<std::string>, 4> values;

    void offer(std::string_view key, std::optional<std::string> value)
    {
        if (!value)
            return;
        int slot = -1;
        if (key == "domain" || key == "NSDomain")
            slot = 0;
        else if (key == "code" || key == "NSCode")
            slot = 1;
        else if (key == "NSLocalizedFailureReason")
            slot = 2;
        else if (key == "NSLocalizedDescription")
            slot = 3;
        if (slot >= 0 && !values[static_cast<std::size_t>(slot)])
            values[static_cast<std::size_t>(slot)] = tidy(*value);
    }

    static std::string tidy(const std::string& value)
    {
        std::string collapsed;
        bool blank = false;
        for (char c : value) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                blank = !collapsed.empty();
                continue;
            }
            if (blank)
                collapsed += ' ';
            blank = false;
            collapsed += c;
        }
        return cutCodePoints(collapsed, DetailCodePoints);
    }

    std::string text() const
    {
        static constexpr std::array<const char*, 4> names{"domain", "code", "reason", "description"};
        std::string out;
        for (std::size_t index = 0; index < values.size(); ++index) {
            if (!values[index])
                continue;
            if (!out.empty())
                out += ' ';
            out += std::string(names[index]) + "=" + *values[index];
        }
        return out;
    }
};

// Text or an integer; booleans and everything else do not count.
std::optional<std::string> xpcValue(const XpcObject& value)
{
    if (const auto* text = value.get<std::string>())
        return *text;
    if (const auto* number = value.get<std::int64_t>())
        return std::to_string(*number);
    if (const auto* number = value.get<std::uint64_t>())
        return std::to_string(*number);
    return std::nullopt;
}

std::optional<std::string> plistValue(const plist::Value& value)
{
    if (value.kind() == plist::Value::String)
        return value.text();
    if (value.kind() == plist::Value::Integer)
        return std::to_string(value.integer());
    return std::nullopt;
}

// A {"CF$UID": n} reference resolves to objects[n]; anything else stands for itself.
const plist::Value& resolve(const plist::Value& value, const plist::Value::ArrayType& objects)
{
    if (value.kind() != plist::Value::Dictionary || value.dictionary().size() != 1)
        return value;
    const plist::Value* uid = value.find("CF$UID");
    if (uid == nullptr || uid->kind() != plist::Value::Integer || uid->integer() < 0 ||
        static_cast<std::uint64_t>(uid->integer()) >= objects.size())
        return value;
    return objects[static_cast<std::size_t>(uid->integer())];
}

void readArchiveEntry(const plist::Value& entry, const plist::Value::ArrayType& objects, Labels& labels)
{
    for (const auto& [key, value] : entry.dictionary())
        labels.offer(key, plistValue(resolve(value, objects)));
    const plist::Value* keys = entry.find("NS.keys");
    const plist::Value* values = entry.find("NS.objects");
    if (keys == nullptr || values == nullptr || keys->kind() != plist::Value::Array ||
        values->kind() != plist::Value::Array)
        return;
    const std::size_t pairs = std::min(keys->array().size(), values->array().size());
    for (std::size_t index = 0; index < pairs; ++index) {
        const plist::Value& key = resolve(keys->array()[index], objects);
        if (key.kind() == plist::Value::String)
            labels.offer(key.text(), plistValue(resolve(values->array()[index], objects)));
    }
}

void readUserInfoArchive(const XpcObject& data, Labels& labels)
{
    const auto* bytes = data.get<remote::XpcData>();
    if (bytes == nullptr)
        return;
    try {
        const plist::Value archive =
            plist::parseAny(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        const plist::Value* objects = archive.find("$objects");
        if (objects == nullptr || objects->kind() != plist::Value::Array)
            return;
        for (const plist::Value& entry : objects->array())
            if (entry.kind() == plist::Value::Dictionary)
                readArchiveEntry(entry, objects->array(), labels);
    } catch (const plist::ParseError&) {
        // An archive that does not decode adds nothing.
    }
}

} // namespace

std::string _media_auth_error_detail(const std::string& failureText, const XpcObject* reply)
{
    const std::string fallback = cutCodePoints(failureText, DetailCodePoints);
    const XpcObject* error = reply == nullptr ? nullptr : reply->find("CoreDevice.error");
    const auto* dictionary = error == nullptr ? nullptr : error->get<XpcDictionary>();
    if (dictionary == nullptr)
        return fallback;
    Labels labels;
    for (const XpcEntry& entry : *dictionary)
        labels.offer(entry.key, xpcValue(entry.value));
    if (const XpcObject* userInfo = error->find("userInfoWithNSSecureCoding"))
        readUserInfoArchive(*userInfo, labels);
    const std::string detail = labels.text();
    return detail.empty() ? fallback : detail;
}

} // namespace bridge
