#include "mdns/DnsMessage.h"

#include <asio/ip/address_v4.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/address_v6.hpp>

#include <array>
#include <cstring>

namespace bridge::mdns {
namespace {

// A pointer chain can only go back, so its length is bounded by the message; the cap keeps the
// work per name small all the same.
constexpr int kMaxPointerHops = 64;
constexpr std::size_t kHeaderBytes = 12;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool u16(std::uint16_t& value)
    {
        if (at_ + 2 > bytes_.size())
            return false;
        value = static_cast<std::uint16_t>(bytes_[at_] << 8 | bytes_[at_ + 1]);
        at_ += 2;
        return true;
    }

    bool u32(std::uint32_t& value)
    {
        std::uint16_t high = 0;
        std::uint16_t low = 0;
        if (!u16(high) || !u16(low))
            return false;
        value = static_cast<std::uint32_t>(high) << 16 | low;
        return true;
    }

    // A name at the current position; the position moves past its first run of labels and the
    // pointer that may end it.
    bool name(std::string& out)
    {
        out.clear();
        std::size_t wire = 1;
        std::size_t position = at_;
        std::size_t lowestStart = at_;
        bool jumped = false;
        int hops = 0;
        for (;;) {
            if (position >= bytes_.size())
                return false;
            const std::uint8_t length = bytes_[position];
            if ((length & 0xC0) == 0xC0) {
                if (position + 1 >= bytes_.size() || ++hops > kMaxPointerHops)
                    return false;
                const std::size_t to = static_cast<std::size_t>(length & 0x3F) << 8 | bytes_[position + 1];
                if (to >= lowestStart)
                    return false;
                if (!jumped)
                    at_ = position + 2;
                jumped = true;
                lowestStart = to;
                position = to;
                continue;
            }
            if ((length & 0xC0) != 0)
                return false;
            if (length == 0) {
                if (!jumped)
                    at_ = position + 1;
                if (out.empty())
                    out.push_back('.');
                return true;
            }
            wire += 1u + length;
            if (wire > kMaxWireNameBytes || position + 1 + length > bytes_.size())
                return false;
            out.append(reinterpret_cast<const char*>(bytes_.data() + position + 1), length);
            out.push_back('.');
            position += 1u + length;
        }
    }

    std::size_t position() const { return at_; }
    void seek(std::size_t to) { at_ = to; }
    std::size_t size() const { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

bool readRecordData(Reader& reader, DnsRecord& record, std::size_t length)
{
    const std::size_t start = reader.position();
    const std::size_t end = start + length;
    const auto data = reader.bytes().subspan(start, length);
    switch (record.type) {
    case kTypeA: {
        if (length != 4)
            return false;
        asio::ip::address_v4::bytes_type raw{};
        std::memcpy(raw.data(), data.data(), 4);
        record.address = asio::ip::address_v4(raw).to_string();
        break;
    }
    case kTypeAaaa: {
        if (length != 16)
            return false;
        asio::ip::address_v6::bytes_type raw{};
        std::memcpy(raw.data(), data.data(), 16);
        record.address = asio::ip::address_v6(raw).to_string();
        break;
    }
    case kTypePtr:
        if (!reader.name(record.target) || reader.position() > end)
            return false;
        break;
    case kTypeSrv: {
        std::uint16_t priority = 0;
        std::uint16_t weight = 0;
        if (length < 7 || !reader.u16(priority) || !reader.u16(weight) || !reader.u16(record.port)
            || !reader.name(record.target) || reader.position() > end)
            return false;
        break;
    }
    case kTypeTxt: {
        std::size_t at = 0;
        while (at < length) {
            const std::size_t piece = data[at];
            if (at + 1 + piece > length)
                return false;
            if (piece > 0)
                record.txt.emplace_back(reinterpret_cast<const char*>(data.data() + at + 1), piece);
            at += 1 + piece;
        }
        break;
    }
    default:
        break;
    }
    reader.seek(end);
    return true;
}

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    putU16(out, static_cast<std::uint16_t>(value >> 16));
    putU16(out, static_cast<std::uint16_t>(value));
}

void putName(std::vector<std::uint8_t>& out, const std::string& name)
{
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        const std::size_t length = std::min<std::size_t>(dot - start, 63);
        if (length > 0) {
            out.push_back(static_cast<std::uint8_t>(length));
            out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                       name.begin() + static_cast<std::ptrdiff_t>(start + length));
        }
        start = dot + 1;
    }
    out.push_back(0);
}

void putHeader(std::vector<std::uint8_t>& out, std::uint16_t id, std::uint16_t flags, std::uint16_t questions,
               std::uint16_t answers)
{
    putU16(out, id);
    putU16(out, flags);
    putU16(out, questions);
    putU16(out, answers);
    putU16(out, 0);
    putU16(out, 0);
}

void putRecordData(std::vector<std::uint8_t>& out, const DnsRecord& record)
{
    std::vector<std::uint8_t> data;
    switch (record.type) {
    case kTypeA:
    case kTypeAaaa: {
        std::error_code error;
        const auto address = asio::ip::make_address(record.address, error);
        if (error)
            break;
        if (address.is_v4()) {
            const auto raw = address.to_v4().to_bytes();
            data.assign(raw.begin(), raw.end());
        } else {
            const auto raw = address.to_v6().to_bytes();
            data.assign(raw.begin(), raw.end());
        }
        break;
    }
    case kTypePtr:
        putName(data, record.target);
        break;
    case kTypeSrv:
        putU16(data, 0);
        putU16(data, 0);
        putU16(data, record.port);
        putName(data, record.target);
        break;
    case kTypeTxt:
        for (const auto& piece : record.txt) {
            const std::size_t length = std::min<std::size_t>(piece.size(), 255);
            data.push_back(static_cast<std::uint8_t>(length));
            data.insert(data.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(length));
        }
        if (data.empty())
            data.push_back(0);
        break;
    default:
        break;
    }
    putU16(out, static_cast<std::uint16_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

} // namespace

std::size_t wireNameLength(const std::string& name)
{
    std::size_t wire = 1;
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        if (dot > start)
            wire += 1 + (dot - start);
        start = dot + 1;
    }
    return wire;
}

std::optional<DnsMessage> parseDnsMessage(std::span<const std::uint8_t> datagram)
{
    if (datagram.size() < kHeaderBytes)
        return std::nullopt;
    Reader reader(datagram);
    DnsMessage message;
    std::array<std::uint16_t, 4> counts{};
    if (!reader.u16(message.id) || !reader.u16(message.flags))
        return std::nullopt;
    for (auto& count : counts)
        if (!reader.u16(count))
            return std::nullopt;
    // Every question takes at least 5 bytes and every record 11: counts beyond what the datagram
    // can hold are malformed before any allocation.
    const std::size_t records = std::size_t{counts[1]} + counts[2] + counts[3];
    if (counts[0] * 5u + records * 11u > datagram.size() - kHeaderBytes)
        return std::nullopt;
    message.questions.reserve(counts[0]);
    for (std::uint16_t i = 0; i < counts[0]; ++i) {
        DnsQuestion question;
        std::uint16_t questionClass = 0;
        if (!reader.name(question.name) || !reader.u16(question.type) || !reader.u16(questionClass))
            return std::nullopt;
        question.unicastResponse = (questionClass & 0x8000) != 0;
        message.questions.push_back(std::move(question));
    }
    message.records.reserve(records);
    for (std::size_t i = 0; i < records; ++i) {
        DnsRecord record;
        std::uint16_t recordClass = 0;
        std::uint16_t length = 0;
        if (!reader.name(record.name) || !reader.u16(record.type) || !reader.u16(recordClass) || !reader.u32(record.ttl)
            || !reader.u16(length) || reader.position() + length > reader.size())
            return std::nullopt;
        record.cacheFlush = (recordClass & 0x8000) != 0;
        record.recordClass = recordClass & 0x7FFF;
        if (!readRecordData(reader, record, length))
            return std::nullopt;
        message.records.push_back(std::move(record));
    }
    return message;
}

std::vector<std::uint8_t> buildDnsQuery(const std::vector<DnsQuestion>& questions, std::uint16_t id)
{
    std::vector<std::uint8_t> out;
    putHeader(out, id, 0, static_cast<std::uint16_t>(questions.size()), 0);
    for (const auto& question : questions) {
        putName(out, question.name);
        putU16(out, question.type);
        putU16(out, static_cast<std::uint16_t>(kClassIn | (question.unicastResponse ? 0x8000 : 0)));
    }
    return out;
}

std::vector<std::uint8_t> buildDnsResponse(const std::vector<DnsRecord>& answers, std::uint16_t id)
{
    std::vector<std::uint8_t> out;
    putHeader(out, id, 0x8400, 0, static_cast<std::uint16_t>(answers.size()));
    for (const auto& record : answers) {
        putName(out, record.name);
        putU16(out, record.type);
        putU16(out, static_cast<std::uint16_t>(record.recordClass | (record.cacheFlush ? 0x8000 : 0)));
        putU32(out, record.ttl);
        putRecordData(out, record);
    }
    return out;
}

} // namespace bridge::mdns
