#pragma once
// The values that RemoteXPC carries: the XPC object model as it travels between the phone's
// services and us. Dictionaries keep the order of their keys, as the phone wrote them.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace bridge::remote {

struct XpcObject;
struct XpcEntry;

using XpcArray = std::vector<XpcObject>;
using XpcDictionary = std::vector<XpcEntry>;

struct XpcNull {
    bool operator==(const XpcNull&) const = default;
};
struct XpcDate {
    std::int64_t nanoseconds = 0; // since 1970
    bool operator==(const XpcDate&) const = default;
};
struct XpcUuid {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const XpcUuid&) const = default;
};
using XpcData = std::vector<std::uint8_t>;
// A file offered for transfer on a separate stream of the same connection.
struct XpcFileTransfer {
    std::uint64_t messageId = 0;
    XpcDictionary properties;
    bool operator==(const XpcFileTransfer&) const;
};

struct XpcObject {
    using Value = std::variant<XpcNull, bool, std::int64_t, std::uint64_t, double, XpcDate, XpcData, std::string,
                               XpcUuid, XpcArray, XpcDictionary, XpcFileTransfer>;
    Value value;

    // Defined below, once XpcEntry is complete: the variant's members need it.
    XpcObject();
    template <typename T>
    XpcObject(T v);
    XpcObject(const char* text);

    bool operator==(const XpcObject&) const;

    template <typename T>
    const T* get() const { return std::get_if<T>(&value); }
    // The value under `key` of a dictionary, or nothing.
    const XpcObject* find(const std::string& key) const;
};

struct XpcEntry {
    std::string key;
    XpcObject value;
    bool operator==(const XpcEntry&) const = default;
};

inline XpcObject::XpcObject() = default;
template <typename T>
XpcObject::XpcObject(T v) : value(std::move(v))
{
}
inline XpcObject::XpcObject(const char* text) : value(std::string(text)) {}

inline bool XpcObject::operator==(const XpcObject& other) const { return value == other.value; }
inline bool XpcFileTransfer::operator==(const XpcFileTransfer& other) const
{
    return messageId == other.messageId && properties == other.properties;
}

inline const XpcObject* XpcObject::find(const std::string& key) const
{
    if (const auto* dictionary = get<XpcDictionary>())
        for (const XpcEntry& entry : *dictionary)
            if (entry.key == key)
                return &entry.value;
    return nullptr;
}

} // namespace bridge::remote
