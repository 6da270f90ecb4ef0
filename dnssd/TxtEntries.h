#pragma once
// TXT entries as a registration publishes them: key and value, UTF-8, in record order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dnssd {

using TxtEntries = std::vector<std::pair<std::string, std::string>>;

// The caller's TXT bytes: each entry a length byte and that many bytes; an entry that would run
// past the end ends the parse. The key is the part before the first "=", the value the rest
// (empty without "="); a key or value that is not valid UTF-8 becomes empty, and entries with an
// empty key are dropped.
TxtEntries parseTxtBytes(const std::uint8_t* bytes, std::size_t length);

// Gives `key` the value `value`: in its place when the key is there, else as a new last entry.
void setTxtEntry(TxtEntries& entries, std::string_view key, std::string_view value);

} // namespace dnssd
