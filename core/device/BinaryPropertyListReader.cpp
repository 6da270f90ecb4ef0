// The binary property-list reader ("bplist00"): the trailer, the offset table and the objects it
// points to, every offset and length checked against the document before it is followed. UIDs
// come back as {"CF$UID": n}, dates as their ISO 8601 text and data as Base64, as the XML reader
// gives them.
#include "device/Base64.h"
#include "device/PropertyList.h"

#include "text/Unicode.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

namespace plist {
namespace {

constexpr std::string_view magic = "bplist00";
constexpr std::size_t trailerSize = 32;
constexpr int nestingLimit = 128;
constexpr std::uint64_t expansionLimit = 64;

[[noreturn]] void fail(std::string_view message)
{
    throw ParseError(fmt::format("binary property list: {}", message));
}

class BinaryReader {
public:
    explicit BinaryReader(std::string_view document) : document_(document)
    {
        if (document.size() < magic.size() + trailerSize || document.substr(0, magic.size()) != magic)
            fail("not a bplist00 document");
        const std::string_view trailer = document.substr(document.size() - trailerSize);
        offsetSize_ = static_cast<unsigned char>(trailer[6]);
        referenceSize_ = static_cast<unsigned char>(trailer[7]);
        objectCount_ = number(trailer.substr(8, 8));
        top_ = number(trailer.substr(16, 8));
        tableOffset_ = number(trailer.substr(24, 8));
        const std::uint64_t objectArea = document.size() - trailerSize;
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
            fail("bad trailer sizes");
        if (objectCount_ == 0 || top_ >= objectCount_ || tableOffset_ < magic.size() || tableOffset_ > objectArea
            || objectCount_ > (objectArea - tableOffset_) / offsetSize_)
            fail("bad trailer");
        active_.assign(static_cast<std::size_t>(objectCount_), false);
    }

    Value read() { return object(top_, 0); }

private:
    static std::uint64_t number(std::string_view bytes)
    {
        std::uint64_t value = 0;
        for (const char c : bytes)
            value = (value << 8) | static_cast<unsigned char>(c);
        return value;
    }

    std::string_view slice(std::uint64_t offset, std::uint64_t length) const
    {
        const std::uint64_t end = document_.size() - trailerSize;
        if (offset > end || length > end - offset)
            fail("object runs past the end");
        return document_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

    std::uint64_t offsetOf(std::uint64_t index) const
    {
        if (index >= objectCount_)
            fail("object reference out of range");
        const std::uint64_t offset = number(slice(tableOffset_ + index * offsetSize_, offsetSize_));
        if (offset < magic.size() || offset >= tableOffset_)
            fail("object offset out of range");
        return offset;
    }

    // The length of a container or string: the marker's low nibble, or an integer object after it.
    std::uint64_t length(std::uint64_t& cursor, unsigned int nibble) const
    {
        if (nibble != 0x0F)
            return nibble;
        const unsigned char marker = static_cast<unsigned char>(slice(cursor, 1)[0]);
        if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3)
            fail("bad length marker");
        const std::uint64_t width = std::uint64_t{1} << (marker & 0x0F);
        const std::uint64_t value = number(slice(cursor + 1, width));
        cursor += 1 + width;
        return value;
    }

    std::string utf16Text(std::string_view bytes) const
    {
        std::u16string units;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>((static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1])));
        auto text = text::utf16ToUtf8(units);
        if (!text)
            fail("bad UTF-16 string");
        return *text;
    }

    static std::string dateText(double secondsSince2001)
    {
        constexpr double epochOffset = 978307200.0;
        const double seconds = std::floor(secondsSince2001 + epochOffset);
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e14)
            fail("date out of range");
        const std::time_t time = static_cast<std::time_t>(seconds);
        std::tm parts{};
        gmtime_r(&time, &parts);
        return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                           parts.tm_hour, parts.tm_min, parts.tm_sec);
    }

    Value object(std::uint64_t index, int depth)
    {
        if (depth > nestingLimit)
            fail("nested too deeply");
        // Objects may be shared, so a small document can name a tree of exponential size; a
        // sound one reads in a few objects per byte.
        if (++objectsRead_ > expansionLimit * document_.size())
            fail("too many objects for the document's size");
        // The offset first: it checks the reference against the object count.
        std::uint64_t cursor = offsetOf(index);
        if (active_[static_cast<std::size_t>(index)])
            fail("object refers to itself");
        const unsigned char marker = static_cast<unsigned char>(slice(cursor, 1)[0]);
        ++cursor;
        const unsigned int kind = marker >> 4;
        const unsigned int nibble = marker & 0x0F;
        switch (kind) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return Value(marker == 0x09);
            fail("unsupported simple object");
        case 0x1: {
            if (nibble > 4)
                fail("integer too wide");
            const std::uint64_t width = std::uint64_t{1} << nibble;
            const std::string_view bytes = slice(cursor, width);
            // Sixteen-byte integers carry their value in the low eight bytes.
            const std::uint64_t raw = number(width == 16 ? bytes.substr(8) : bytes);
            return Value(static_cast<std::int64_t>(raw));
        }
        case 0x2:
        case 0x3: {
            if (nibble != 2 && nibble != 3)
                fail("bad real width");
            const std::uint64_t raw = number(slice(cursor, std::uint64_t{1} << nibble));
            double value = 0;
            if (nibble == 2) {
                const auto bits = static_cast<std::uint32_t>(raw);
                float single = 0;
                std::memcpy(&single, &bits, sizeof single);
                value = single;
            } else {
                std::memcpy(&value, &raw, sizeof value);
            }
            return kind == 0x2 ? Value::real(value) : Value(dateText(value));
        }
        case 0x4: {
            const std::uint64_t size = length(cursor, nibble);
            return Value::data(encodeBase64(slice(cursor, size)));
        }
        case 0x5: {
            const std::uint64_t size = length(cursor, nibble);
            return Value(std::string(slice(cursor, size)));
        }
        case 0x6: {
            const std::uint64_t units = length(cursor, nibble);
            if (units > document_.size())
                fail("string runs past the end");
            return Value(utf16Text(slice(cursor, units * 2)));
        }
        case 0x8: {
            const std::uint64_t uid = number(slice(cursor, nibble + 1));
            Value::DictionaryType entry;
            entry.emplace("CF$UID", Value(static_cast<std::int64_t>(uid)));
            return Value(std::move(entry));
        }
        case 0xA:
        case 0xD: return container(kind == 0xD, cursor, nibble, index, depth);
        default: fail(fmt::format("unsupported object marker 0x{:02x}", marker));
        }
    }

    Value container(bool dictionary, std::uint64_t cursor, unsigned int nibble, std::uint64_t index, int depth)
    {
        const std::uint64_t count = length(cursor, nibble);
        const std::uint64_t references = dictionary ? count * 2 : count;
        if (count > document_.size() || references > document_.size() / referenceSize_)
            fail("container runs past the end");
        const std::string_view table = slice(cursor, references * referenceSize_);
        const auto reference = [&](std::uint64_t i) { return number(table.substr(static_cast<std::size_t>(i * referenceSize_), referenceSize_)); };
        active_[static_cast<std::size_t>(index)] = true;
        Value result;
        if (dictionary) {
            Value::DictionaryType entries;
            for (std::uint64_t i = 0; i < count; ++i) {
                const Value key = object(reference(i), depth + 1);
                if (key.kind() != Value::String)
                    fail("dictionary key is not a string");
                entries.insert_or_assign(key.text(), object(reference(count + i), depth + 1));
            }
            result = Value(std::move(entries));
        } else {
            Value::ArrayType items;
            for (std::uint64_t i = 0; i < count; ++i)
                items.push_back(object(reference(i), depth + 1));
            result = Value(std::move(items));
        }
        active_[static_cast<std::size_t>(index)] = false;
        return result;
    }

    std::string_view document_;
    unsigned int offsetSize_ = 0;
    unsigned int referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::vector<bool> active_;
    std::uint64_t objectsRead_ = 0;
};

} // namespace

Value parseBinary(std::string_view document)
{
    return BinaryReader(document).read();
}

Value parseAny(std::string_view document)
{
    return document.substr(0, magic.size()) == magic ? parseBinary(document) : parse(document);
}

} // namespace plist
