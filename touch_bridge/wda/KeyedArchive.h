#pragma once
// Object graphs in the keyed-archive form the phone's test services exchange: a property list
// with "$archiver" "NSKeyedArchiver", "$top" → "root" and the "$objects" table, objects linked
// by UIDs ({"CF$UID": n}) and classes named by "$classname"/"$classes". Arrays, dictionaries and
// strings come back as their own kinds; any other class as an object with its fields.
#include "device/PropertyList.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bridge::wda {

struct ArchiveNode {
    enum Kind { Null, Boolean, Integer, Real, String, Data, Array, Dictionary, Object };
    Kind kind = Null;
    bool boolean = false;
    std::int64_t integer = 0;
    double real = 0;
    std::string text; // a string, or the bytes of data
    // Array: the items. Dictionary: the values beside `keys`. Object: the fields beside `keys`.
    std::vector<ArchiveNode> items;
    std::vector<std::string> keys;
    // Object: its class first, then each superclass.
    std::vector<std::string> classes;

    bool operator==(const ArchiveNode&) const = default;

    static ArchiveNode boolValue(bool value);
    static ArchiveNode integerValue(std::int64_t value);
    static ArchiveNode stringValue(std::string value);
    static ArchiveNode object(std::vector<std::string> classes);
    // NSUUID of 16 bytes, and NSURL of an absolute text.
    static ArchiveNode uuid(const std::string& bytes);
    static ArchiveNode url(std::string text);
    ArchiveNode& field(std::string key, ArchiveNode value);
    // The field's value, or null when the object has none.
    const ArchiveNode* find(const std::string& key) const;
};

plist::Value encodeKeyedArchive(const ArchiveNode& root);
// Fails with "KeyedArchiveError" for anything that is not a well-formed archive (references out
// of range, cycles, nesting deeper than 64, unnamed classes).
ArchiveNode decodeKeyedArchive(const plist::Value& archive);

// The XCTest configuration of a runner: its test bundle inside the installed application at
// `applicationPath`, the session's UUID (16 bytes) and the runner's module name.
ArchiveNode xctestConfiguration(const std::string& applicationPath, const std::string& sessionUuid,
                                const std::string& moduleName);

} // namespace bridge::wda
