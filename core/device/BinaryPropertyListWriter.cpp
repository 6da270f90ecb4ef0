// The binary ("bplist00") form, for peers that take no other: every value becomes one object of
// the object table (no sharing), referenced by index; a dictionary that holds only an integer
// "CF$UID" is written as a UID, the form the reader gives it back in.
#include "device/Base64.h"
#include "device/PropertyList.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace plist {
namespace {

void appendBigEndian(std::string& out, std::uint64_t value, unsigned bytes)
{
    for (unsigned i = bytes; i-- > 0;)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

unsigned bytesFor(std::uint64_t value)
{
    return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
}

unsigned log2Of(unsigned bytes)
{
    return bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3;
}

const Value* uidOf(const Value& value)
{
    if (value.kind() != Value::Dictionary || value.dictionary().size() != 1)
        return nullptr;
    const Value* uid = value.find("CF$UID");
    return uid != nullptr && uid->kind() == Value::Integer && uid->integer() >= 0 ? uid : nullptr;
}

bool isAscii(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// UTF-8 to UTF-16 big-endian code units; invalid bytes become U+FFFD.
std::string utf16BigEndian(const std::string& text, std::size_t& units)
{
    std::string out;
    units = 0;
    auto unit = [&](std::uint32_t u) {
        appendBigEndian(out, u, 2);
        ++units;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t point = 0xFFFD;
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            length = 1;
        } else {
            point = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k)
                point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        if (point >= 0x10000) {
            point -= 0x10000;
            unit(0xD800 + (point >> 10));
            unit(0xDC00 + (point & 0x3FF));
        } else {
            unit(point);
        }
    }
    return out;
}

class Writer {
public:
    std::string write(const Value& root)
    {
        count(root);
        refSize_ = bytesFor(objects_);
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_);
        next_ = 0;
        emit(root, out, offsets);
        const std::uint64_t tableOffset = out.size();
        const unsigned offsetSize = bytesFor(tableOffset);
        for (const std::uint64_t offset : offsets)
            appendBigEndian(out, offset, offsetSize);
        out.append(6, '\0');
        out.push_back(static_cast<char>(offsetSize));
        out.push_back(static_cast<char>(refSize_));
        appendBigEndian(out, objects_, 8);
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    void count(const Value& value)
    {
        ++objects_;
        if (uidOf(value) != nullptr)
            return;
        if (value.kind() == Value::Array)
            for (const Value& item : value.array())
                count(item);
        if (value.kind() == Value::Dictionary)
            for (const auto& [key, item] : value.dictionary()) {
                ++objects_;
                count(item);
            }
    }

    static void marker(std::string& out, unsigned kind, std::uint64_t length)
    {
        if (length < 15) {
            out.push_back(static_cast<char>((kind << 4) | length));
            return;
        }
        out.push_back(static_cast<char>((kind << 4) | 0xF));
        const unsigned bytes = bytesFor(length);
        out.push_back(static_cast<char>(0x10 | log2Of(bytes)));
        appendBigEndian(out, length, bytes);
    }

    void emitText(const std::string& text, std::string& out, std::vector<std::uint64_t>& offsets)
    {
        offsets.push_back(out.size());
        ++next_;
        if (isAscii(text)) {
            marker(out, 0x5, text.size());
            out += text;
            return;
        }
        std::size_t units = 0;
        const std::string encoded = utf16BigEndian(text, units);
        marker(out, 0x6, units);
        out += encoded;
    }

    // Writes `value` as object next_ and the objects under it after it; returns its index.
    std::uint64_t emit(const Value& value, std::string& out, std::vector<std::uint64_t>& offsets)
    {
        const std::uint64_t index = next_++;
        offsets.push_back(out.size());
        if (const Value* uid = uidOf(value)) {
            const auto number = static_cast<std::uint64_t>(uid->integer());
            const unsigned bytes = bytesFor(number);
            out.push_back(static_cast<char>(0x80 | (bytes - 1)));
            appendBigEndian(out, number, bytes);
            return index;
        }
        switch (value.kind()) {
        case Value::None: out.push_back('\0'); break;
        case Value::Boolean: out.push_back(value.boolean() ? '\x09' : '\x08'); break;
        case Value::Integer: {
            const std::int64_t number = value.integer();
            const unsigned bytes = number < 0 ? 8 : bytesFor(static_cast<std::uint64_t>(number));
            out.push_back(static_cast<char>(0x10 | log2Of(bytes)));
            appendBigEndian(out, static_cast<std::uint64_t>(number), bytes);
            break;
        }
        case Value::Real: {
            std::uint64_t bits = 0;
            const double real = value.realValue();
            std::memcpy(&bits, &real, sizeof bits);
            out.push_back('\x23');
            appendBigEndian(out, bits, 8);
            break;
        }
        case Value::String: {
            --next_;
            offsets.pop_back();
            emitText(value.text(), out, offsets);
            break;
        }
        case Value::Data: {
            const std::string bytes = decodeBase64(value.text()).value_or(std::string());
            marker(out, 0x4, bytes.size());
            out += bytes;
            break;
        }
        case Value::Array: {
            marker(out, 0xA, value.array().size());
            const std::size_t refs = out.size();
            out.append(value.array().size() * refSize_, '\0');
            std::size_t slot = 0;
            for (const Value& item : value.array())
                patch(out, refs + refSize_ * slot++, emit(item, out, offsets));
            break;
        }
        case Value::Dictionary: {
            const std::size_t size = value.dictionary().size();
            marker(out, 0xD, size);
            const std::size_t refs = out.size();
            out.append(2 * size * refSize_, '\0');
            std::size_t slot = 0;
            for (const auto& [key, item] : value.dictionary()) {
                patch(out, refs + refSize_ * slot, next_);
                emitText(key, out, offsets);
                patch(out, refs + refSize_ * (size + slot), emit(item, out, offsets));
                ++slot;
            }
            break;
        }
        }
        return index;
    }

    void patch(std::string& out, std::size_t at, std::uint64_t reference) const
    {
        std::string bytes;
        appendBigEndian(bytes, reference, refSize_);
        out.replace(at, refSize_, bytes);
    }

    std::uint64_t objects_ = 0;
    std::uint64_t next_ = 0;
    unsigned refSize_ = 1;
};

} // namespace

std::string serializeBinary(const Value& value)
{
    return Writer().write(value);
}

} // namespace plist
