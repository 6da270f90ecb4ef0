#pragma once
// The pair records the loopback server hands out for its one phone: records saved by clients,
// kept in memory only, and the files of the system's lockdown folder, read only when the name
// resolves to a regular file directly inside that folder.
#include "device/PropertyList.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

inline constexpr char kPairRecordFolder[] = "/var/lib/lockdown";

class PairRecordStore {
public:
    PairRecordStore(std::filesystem::path folder, std::string servedSerial);

    // Eight hex digits, an optional '-' and sixteen, or forty hex digits, naming the served phone.
    bool validFor(std::string_view identifier) const;
    // The record as property-list data, or nothing.
    std::optional<plist::Value> read(std::string_view identifier) const;
    bool save(std::string_view identifier, const plist::Value& data);
    bool remove(std::string_view identifier);
    // "SystemBUID" of the folder's system configuration, a fresh one when it has none, or the
    // fixed identifier when the file cannot be read.
    std::string readBuid() const;

private:
    std::optional<std::string> readFile(const std::string& name) const;

    std::filesystem::path folder_;
    std::string servedSerial_;
    std::map<std::string, plist::Value> saved_;
};

} // namespace quillet
