#include "pairing/OpackEncoder.h"

#include "capture/LittleEndian.h"

#include <stdexcept>
#include <type_traits>

namespace bridge::pairing {
namespace {

constexpr std::uint8_t kTerminator = 0x03;
constexpr std::size_t kInlineCollection = 15;
constexpr std::uint64_t kInlineInteger = 0x27;
constexpr std::size_t kInlineLength = 0x20;

// OPACK's lengths also come three bytes wide.
void appendLittleEndian(Bytes& out, std::uint64_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendUnsigned(Bytes& out, std::uint64_t value)
{
    if (value <= kInlineInteger) {
        out.push_back(static_cast<std::uint8_t>(0x08 + value));
    } else if (value <= 0xFF) {
        out.push_back(0x30);
        appendLittleEndian(out, value, 1);
    } else if (value <= 0xFFFF) {
        out.push_back(0x31);
        appendLittleEndian(out, value, 2);
    } else if (value <= 0xFFFFFFFF) {
        out.push_back(0x32);
        appendLittleEndian(out, value, 4);
    } else {
        out.push_back(0x33);
        appendLittleEndian(out, value, 8);
    }
}

// Strings and data differ only in their type bytes: lengths up to 32 inline, then one, two,
// three (strings only), four or eight (data only) length bytes.
void appendSized(Bytes& out, ByteView bytes, bool text)
{
    const std::uint64_t size = bytes.size();
    if (size <= kInlineLength) {
        out.push_back(static_cast<std::uint8_t>((text ? 0x40 : 0x70) + size));
    } else if (size <= 0xFF) {
        out.push_back(text ? 0x61 : 0x91);
        appendLittleEndian(out, size, 1);
    } else if (size <= 0xFFFF) {
        out.push_back(text ? 0x62 : 0x92);
        appendLittleEndian(out, size, 2);
    } else if (text && size <= 0xFFFFFF) {
        out.push_back(0x63);
        appendLittleEndian(out, size, 3);
    } else if (size <= 0xFFFFFFFF) {
        out.push_back(text ? 0x64 : 0x93);
        appendLittleEndian(out, size, 4);
    } else if (!text) {
        out.push_back(0x94);
        appendLittleEndian(out, size, 8);
    } else {
        throw std::invalid_argument("OPACK strings are limited to 4 GiB");
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void appendCount(Bytes& out, std::size_t count, std::uint8_t inlineBase, std::uint8_t open)
{
    out.push_back(count < kInlineCollection ? static_cast<std::uint8_t>(inlineBase + count) : open);
}

void append(Bytes& out, const remote::XpcObject& value)
{
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, remote::XpcNull>) {
                out.push_back(0x04);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(v ? 0x01 : 0x02);
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                appendUnsigned(out, v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                if (v < 0)
                    throw std::invalid_argument("OPACK integers here are not negative");
                appendUnsigned(out, static_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(0x36);
                capture::appendF64Le(out, v);
            } else if constexpr (std::is_same_v<T, remote::XpcUuid>) {
                out.push_back(0x05);
                out.insert(out.end(), v.bytes.begin(), v.bytes.end());
            } else if constexpr (std::is_same_v<T, std::string>) {
                appendSized(out, asBytes(v), true);
            } else if constexpr (std::is_same_v<T, remote::XpcData>) {
                appendSized(out, v, false);
            } else if constexpr (std::is_same_v<T, remote::XpcArray>) {
                appendCount(out, v.size(), 0xD0, 0xDF);
                for (const remote::XpcObject& item : v)
                    append(out, item);
                if (v.size() >= kInlineCollection)
                    out.push_back(kTerminator);
            } else if constexpr (std::is_same_v<T, remote::XpcDictionary>) {
                appendCount(out, v.size(), 0xE0, 0xEF);
                for (const remote::XpcEntry& entry : v) {
                    appendSized(out, asBytes(entry.key), true);
                    append(out, entry.value);
                }
                if (v.size() >= kInlineCollection)
                    out.push_back(kTerminator);
            } else {
                throw std::invalid_argument("no OPACK form for dates and file transfers");
            }
        },
        value.value);
}

} // namespace

Bytes encodeOpack(const remote::XpcObject& value)
{
    Bytes out;
    append(out, value);
    return out;
}

} // namespace bridge::pairing
