#pragma once
// The data behind a caller's TXT record reference: its entries in the order they were first set,
// and the record serialized from them (one length byte and "key" or "key=value" per entry).
#include "TxtEntries.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dnssd {

class TxtRecordData {
public:
    enum class Result {
        Ok,
        TooLong, // an entry of 256 bytes or more, or a record beyond 65535 bytes
    };

    // Replaces the value of the entry with exactly this key, or appends a new entry, then
    // serializes again. A refused value stays in the entries (every later serialization fails
    // until it is replaced), while the serialized bytes stay as they were.
    Result setValue(std::string_view key, std::string_view value);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    const TxtEntries& entries() const { return entries_; }

private:
    Result serialize();

    TxtEntries entries_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace dnssd
