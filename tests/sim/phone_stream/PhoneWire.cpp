/*
 * Builds stream bytes by appending to one buffer, low byte first, with calls that chain and end in
 * take(). The free functions wrap such buffers in length-prefixed chunks. Larger elements are made
 * by nesting finished ones, so an inner chunk's size is known before the outer length is written.
 */
#include "sim/phone_stream/PhoneWire.h"

#include <cstring>

namespace sim {

PhoneWire& PhoneWire::u8(std::uint8_t value)
{
    bytes_.push_back(value);
    return *this;
}

PhoneWire& PhoneWire::u16(std::uint16_t value)
{
    return u8(static_cast<std::uint8_t>(value & 0xFF)).u8(static_cast<std::uint8_t>(value >> 8));
}

PhoneWire& PhoneWire::u32(std::uint32_t value)
{
    return u16(static_cast<std::uint16_t>(value & 0xFFFF)).u16(static_cast<std::uint16_t>(value >> 16));
}

PhoneWire& PhoneWire::u64(std::uint64_t value)
{
    return u32(static_cast<std::uint32_t>(value & 0xFFFFFFFF)).u32(static_cast<std::uint32_t>(value >> 32));
}

PhoneWire& PhoneWire::f64(double value)
{
    // Copying the bit pattern keeps the double exact; the shifts behind u64() then fix the byte
    // order whatever the machine's own.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return u64(bits);
}

PhoneWire& PhoneWire::code(std::string_view readingOrder)
{
    for (auto c = readingOrder.rbegin(); c != readingOrder.rend(); ++c) {
        bytes_.push_back(static_cast<std::uint8_t>(*c));
    }
    return *this;
}

PhoneWire& PhoneWire::bytes(std::span<const std::uint8_t> data)
{
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

PhoneWire& PhoneWire::text(std::string_view data)
{
    return bytes(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::vector<std::uint8_t> wireChunk(std::string_view code, std::span<const std::uint8_t> data)
{
    // The 8 covers the length word and the code: a two-byte index gives a chunk of length 10.
    return PhoneWire().u32(static_cast<std::uint32_t>(8 + data.size())).code(code).bytes(data).take();
}

std::vector<std::uint8_t> wireChunk(std::string_view code, std::string_view data)
{
    return wireChunk(code, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

std::vector<std::uint8_t> wireEntry(std::span<const std::uint8_t> key, std::span<const std::uint8_t> value)
{
    return wireChunk("keyv", PhoneWire().bytes(key).bytes(value).take());
}

std::vector<std::uint8_t> wireStringKey(std::string_view key)
{
    return wireChunk("strk", key);
}

std::vector<std::uint8_t> wireIndexKey(std::uint16_t index)
{
    return wireChunk("idxk", PhoneWire().u16(index).take());
}

std::vector<std::uint8_t> wireInt32(std::int32_t value)
{
    // The leading byte tells the value's type, 3 here and 6 for a double, so this chunk is 8 + 1 +
    // 4 = 13 bytes long.
    return wireChunk("nmbv", PhoneWire().u8(3).u32(static_cast<std::uint32_t>(value)).take());
}

std::vector<std::uint8_t> wireFloat64(double value)
{
    return wireChunk("nmbv", PhoneWire().u8(6).f64(value).take());
}

std::vector<std::uint8_t> wireDictionary(const std::vector<std::vector<std::uint8_t>>& entries)
{
    PhoneWire body;
    for (const std::vector<std::uint8_t>& entry : entries) {
        body.bytes(entry);
    }
    // With no entries this is a bare header of length 8.
    return wireChunk("dict", body.take());
}

} // namespace sim
