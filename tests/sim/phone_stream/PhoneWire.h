#pragma once
// The simulated phone's own writer of stream bytes. It spells every code the way the wire
// carries it (characters reversed), independently of the host's code, so the two can disagree.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sim {

class PhoneWire {
public:
    PhoneWire& u8(std::uint8_t value);
    PhoneWire& u16(std::uint16_t value);
    PhoneWire& u32(std::uint32_t value);
    PhoneWire& u64(std::uint64_t value);
    PhoneWire& f64(double value);
    // A four-character code given in reading order ("sync"), written as the wire has it ("cnys").
    PhoneWire& code(std::string_view readingOrder);
    PhoneWire& bytes(std::span<const std::uint8_t> data);
    PhoneWire& text(std::string_view data);

    std::size_t size() const { return bytes_.size(); }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A length-prefixed element: u32 length counting itself, the code, the data. Packets, CoreMedia
// chunks and dictionary elements all share this shape.
std::vector<std::uint8_t> wireChunk(std::string_view code, std::span<const std::uint8_t> data);
std::vector<std::uint8_t> wireChunk(std::string_view code, std::string_view data);

// Dictionary elements as the phone writes them.
std::vector<std::uint8_t> wireEntry(std::span<const std::uint8_t> key, std::span<const std::uint8_t> value);
std::vector<std::uint8_t> wireStringKey(std::string_view key);
std::vector<std::uint8_t> wireIndexKey(std::uint16_t index);
std::vector<std::uint8_t> wireInt32(std::int32_t value);
std::vector<std::uint8_t> wireFloat64(double value);
std::vector<std::uint8_t> wireDictionary(const std::vector<std::vector<std::uint8_t>>& entries);

} // namespace sim
