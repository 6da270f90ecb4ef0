#include "remote/XpcCodec.h"

#include "BridgeErrors.h"

#include "capture/LittleEndian.h"

#include <algorithm>
#include <bit>

namespace bridge::remote {
namespace {

using capture::appendU32Le;
using capture::appendU64Le;

enum XpcType : std::uint32_t {
    TypeNull = 0x1000,
    TypeBool = 0x2000,
    TypeInt64 = 0x3000,
    TypeUint64 = 0x4000,
    TypeDouble = 0x5000,
    TypeDate = 0x7000,
    TypeData = 0x8000,
    TypeString = 0x9000,
    TypeUuid = 0xa000,
    TypeArray = 0xe000,
    TypeDictionary = 0xf000,
    TypeFileTransfer = 0x1a000,
};

[[noreturn]] void fail(const std::string& message)
{
    throw BridgeFailure("XpcProtocolError", message);
}

std::size_t padded(std::size_t length) { return (length + 3) & ~std::size_t{3}; }

void appendPadded(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t length)
{
    out.insert(out.end(), bytes, bytes + length);
    out.resize(out.size() + (padded(length) - length), 0);
}

void appendKey(std::vector<std::uint8_t>& out, const std::string& key)
{
    // The key's terminating zero belongs to it before the padding.
    appendPadded(out, reinterpret_cast<const std::uint8_t*>(key.c_str()), key.size() + 1);
}

void appendDictionaryBody(std::vector<std::uint8_t>& out, const XpcDictionary& dictionary);

// A container's byte length (of its count and entries) is known only after them.
std::size_t beginContainer(std::vector<std::uint8_t>& out, std::uint32_t count)
{
    const std::size_t lengthAt = out.size();
    appendU32Le(out, 0);
    appendU32Le(out, count);
    return lengthAt;
}

void finishContainer(std::vector<std::uint8_t>& out, std::size_t lengthAt)
{
    const auto length = static_cast<std::uint32_t>(out.size() - lengthAt - 4);
    for (int i = 0; i < 4; ++i)
        out[lengthAt + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
}

struct Encoder {
    std::vector<std::uint8_t>& out;

    void operator()(const XpcNull&) const { appendU32Le(out, TypeNull); }
    void operator()(bool value) const
    {
        appendU32Le(out, TypeBool);
        appendU32Le(out, value ? 1 : 0);
    }
    void operator()(std::int64_t value) const
    {
        appendU32Le(out, TypeInt64);
        appendU64Le(out, static_cast<std::uint64_t>(value));
    }
    void operator()(std::uint64_t value) const
    {
        appendU32Le(out, TypeUint64);
        appendU64Le(out, value);
    }
    void operator()(double value) const
    {
        appendU32Le(out, TypeDouble);
        appendU64Le(out, std::bit_cast<std::uint64_t>(value));
    }
    void operator()(const XpcDate& value) const
    {
        appendU32Le(out, TypeDate);
        appendU64Le(out, static_cast<std::uint64_t>(value.nanoseconds));
    }
    void operator()(const XpcData& value) const
    {
        appendU32Le(out, TypeData);
        appendU32Le(out, static_cast<std::uint32_t>(value.size()));
        appendPadded(out, value.data(), value.size());
    }
    void operator()(const std::string& value) const
    {
        appendU32Le(out, TypeString);
        appendU32Le(out, static_cast<std::uint32_t>(value.size() + 1));
        appendPadded(out, reinterpret_cast<const std::uint8_t*>(value.c_str()), value.size() + 1);
    }
    void operator()(const XpcUuid& value) const
    {
        appendU32Le(out, TypeUuid);
        out.insert(out.end(), value.bytes.begin(), value.bytes.end());
    }
    void operator()(const XpcArray& value) const
    {
        appendU32Le(out, TypeArray);
        const std::size_t lengthAt = beginContainer(out, static_cast<std::uint32_t>(value.size()));
        for (const XpcObject& item : value)
            appendXpcObject(out, item);
        finishContainer(out, lengthAt);
    }
    void operator()(const XpcDictionary& value) const
    {
        appendU32Le(out, TypeDictionary);
        appendDictionaryBody(out, value);
    }
    void operator()(const XpcFileTransfer& value) const
    {
        appendU32Le(out, TypeFileTransfer);
        appendU64Le(out, value.messageId);
        appendU32Le(out, TypeDictionary);
        appendDictionaryBody(out, value.properties);
    }
};

void appendDictionaryBody(std::vector<std::uint8_t>& out, const XpcDictionary& dictionary)
{
    const std::size_t lengthAt = beginContainer(out, static_cast<std::uint32_t>(dictionary.size()));
    for (const XpcEntry& entry : dictionary) {
        appendKey(out, entry.key);
        appendXpcObject(out, entry.value);
    }
    finishContainer(out, lengthAt);
}

class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - at_; }

    std::uint32_t u32()
    {
        need(4);
        const std::uint32_t value = capture::readU32Le(bytes_, at_);
        at_ += 4;
        return value;
    }
    std::uint64_t u64()
    {
        need(8);
        const std::uint64_t value = capture::readU64Le(bytes_, at_);
        at_ += 8;
        return value;
    }

    XpcObject object(int depth)
    {
        if (depth > kXpcMaxDepth)
            fail("XPC object nested too deeply");
        const std::uint32_t type = u32();
        switch (type) {
        case TypeNull:
            return XpcNull{};
        case TypeBool:
            return u32() != 0;
        case TypeInt64:
            return static_cast<std::int64_t>(u64());
        case TypeUint64:
            return u64();
        case TypeDouble:
            return std::bit_cast<double>(u64());
        case TypeDate:
            return XpcDate{static_cast<std::int64_t>(u64())};
        case TypeData: {
            const std::uint32_t length = u32();
            const auto bytes = paddedBytes(length);
            return XpcData(bytes.begin(), bytes.end());
        }
        case TypeString: {
            const std::uint32_t length = u32();
            if (length == 0)
                fail("XPC string without its terminator");
            const auto bytes = paddedBytes(length);
            if (bytes.back() != 0)
                fail("XPC string without its terminator");
            return std::string(bytes.begin(), bytes.end() - 1);
        }
        case TypeUuid: {
            need(16);
            XpcUuid uuid;
            std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), 16, uuid.bytes.begin());
            at_ += 16;
            return uuid;
        }
        case TypeArray: {
            const std::size_t end = containerEnd();
            const std::uint32_t count = u32();
            XpcArray array;
            for (std::uint32_t i = 0; i < count; ++i) {
                array.push_back(object(depth + 1));
                if (at_ > end)
                    fail("XPC array overruns its length");
            }
            closeContainer(end);
            return array;
        }
        case TypeDictionary:
            return dictionaryBody(depth);
        case TypeFileTransfer: {
            XpcFileTransfer transfer;
            transfer.messageId = u64();
            if (u32() != TypeDictionary)
                fail("XPC file transfer without its properties");
            transfer.properties = dictionaryBody(depth);
            return transfer;
        }
        default:
            fail("Unsupported XPC type 0x" + hex(type));
        }
    }

private:
    void need(std::size_t count) const
    {
        if (count > remaining())
            fail("XPC object truncated");
    }

    std::span<const std::uint8_t> paddedBytes(std::size_t length)
    {
        const std::size_t total = padded(length);
        if (total < length)
            fail("XPC length out of range");
        need(total);
        const auto bytes = bytes_.subspan(at_, length);
        at_ += total;
        return bytes;
    }

    std::size_t containerEnd()
    {
        const std::uint32_t length = u32();
        need(length);
        return at_ + length;
    }

    void closeContainer(std::size_t end)
    {
        if (at_ != end)
            fail("XPC container length does not match its entries");
    }

    XpcDictionary dictionaryBody(int depth)
    {
        const std::size_t end = containerEnd();
        const std::uint32_t count = u32();
        XpcDictionary dictionary;
        for (std::uint32_t i = 0; i < count; ++i) {
            XpcEntry entry;
            entry.key = key(end);
            entry.value = object(depth + 1);
            if (at_ > end)
                fail("XPC dictionary overruns its length");
            dictionary.push_back(std::move(entry));
        }
        closeContainer(end);
        return dictionary;
    }

    std::string key(std::size_t end)
    {
        std::size_t zero = at_;
        while (zero < end && bytes_[zero] != 0)
            ++zero;
        if (zero >= end)
            fail("XPC dictionary key without its terminator");
        std::string text(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(zero));
        const std::size_t next = at_ + padded(zero + 1 - at_);
        if (next > end)
            fail("XPC dictionary key overruns its container");
        at_ = next;
        return text;
    }

    static std::string hex(std::uint32_t value)
    {
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        do {
            text.insert(text.begin(), digits[value & 0xf]);
            value >>= 4;
        } while (value != 0);
        return text;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

} // namespace

void appendXpcObject(std::vector<std::uint8_t>& out, const XpcObject& object)
{
    std::visit(Encoder{out}, object.value);
}

std::vector<std::uint8_t> encodeXpcPayload(const XpcObject& object)
{
    std::vector<std::uint8_t> out;
    appendU32Le(out, kXpcPayloadMagic);
    appendU32Le(out, kXpcPayloadVersion);
    appendXpcObject(out, object);
    return out;
}

XpcObject decodeXpcPayload(std::span<const std::uint8_t> bytes)
{
    Decoder decoder(bytes);
    if (decoder.u32() != kXpcPayloadMagic)
        fail("XPC payload without its magic");
    if (const std::uint32_t version = decoder.u32(); version != kXpcPayloadVersion)
        fail("Unsupported XPC payload version " + std::to_string(version));
    XpcObject object = decoder.object(0);
    if (decoder.remaining() != 0)
        fail("Bytes after the XPC object");
    return object;
}

} // namespace bridge::remote
