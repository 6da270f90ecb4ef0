#include "wda/DtxMessage.h"

#include "BridgeErrors.h"

namespace bridge::wda {
namespace {

constexpr std::size_t kPayloadHeaderBytes = 16;
constexpr std::size_t kAuxHeaderBytes = 16;
constexpr std::uint32_t kAuxEmptyKey = 0x0A;
constexpr std::uint32_t kAuxObject = 2;
constexpr std::uint32_t kAuxInt32 = 3;
constexpr std::uint32_t kAuxInt64 = 4;

[[noreturn]] void broken(const std::string& what)
{
    throw BridgeFailure("DtxProtocolError", "The DTX message is broken: " + what);
}

void put(std::string& out, std::uint64_t value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint64_t get(std::string_view bytes, std::size_t at, unsigned count)
{
    if (at + count > bytes.size())
        broken("a field beyond its end");
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

std::string auxiliary(const std::vector<DtxArgument>& arguments)
{
    std::string entries;
    for (const DtxArgument& argument : arguments) {
        put(entries, kAuxEmptyKey, 4);
        if (const auto* small = std::get_if<std::uint32_t>(&argument)) {
            put(entries, kAuxInt32, 4);
            put(entries, *small, 4);
        } else if (const auto* large = std::get_if<std::int64_t>(&argument)) {
            put(entries, kAuxInt64, 4);
            put(entries, static_cast<std::uint64_t>(*large), 8);
        } else {
            const std::string& object = std::get<std::string>(argument);
            put(entries, kAuxObject, 4);
            put(entries, object.size(), 4);
            entries += object;
        }
    }
    if (entries.empty())
        return {};
    std::string out;
    put(out, 0x1F0, 8);
    put(out, entries.size(), 8);
    return out + entries;
}

std::vector<DtxArgument> readAuxiliary(std::string_view aux)
{
    std::vector<DtxArgument> arguments;
    if (aux.empty())
        return arguments;
    if (aux.size() < kAuxHeaderBytes || get(aux, 8, 8) != aux.size() - kAuxHeaderBytes)
        broken("an auxiliary list of the wrong length");
    std::size_t at = kAuxHeaderBytes;
    while (at < aux.size()) {
        const auto key = static_cast<std::uint32_t>(get(aux, at, 4));
        const auto kind = static_cast<std::uint32_t>(get(aux, at + 4, 4));
        if (key != kAuxEmptyKey)
            broken("an auxiliary entry with a key");
        at += 8;
        if (kind == kAuxInt32) {
            arguments.emplace_back(static_cast<std::uint32_t>(get(aux, at, 4)));
            at += 4;
        } else if (kind == kAuxInt64) {
            arguments.emplace_back(static_cast<std::int64_t>(get(aux, at, 8)));
            at += 8;
        } else if (kind == kAuxObject) {
            const std::uint64_t length = get(aux, at, 4);
            at += 4;
            if (length > aux.size() - at)
                broken("an object beyond the auxiliary list");
            arguments.emplace_back(std::string(aux.substr(at, length)));
            at += length;
        } else {
            broken("an auxiliary entry of kind " + std::to_string(kind));
        }
    }
    return arguments;
}

} // namespace

std::string encodeDtx(const DtxMessage& message)
{
    const std::string aux = auxiliary(message.arguments);
    std::string body;
    put(body, message.type, 4);
    put(body, aux.size(), 4);
    put(body, aux.size() + message.payload.size(), 8);
    body += aux;
    body += message.payload;
    std::string out;
    put(out, kDtxMagic, 4);
    put(out, kDtxHeaderBytes, 4);
    put(out, 0, 2);
    put(out, 1, 2);
    put(out, body.size(), 4);
    put(out, message.identifier, 4);
    put(out, message.conversation, 4);
    put(out, static_cast<std::uint32_t>(message.channel), 4);
    put(out, message.expectsReply ? 1 : 0, 4);
    return out + body;
}

DtxMessage decodeDtxBody(std::string_view body, const DtxMessage& header)
{
    if (body.size() < kPayloadHeaderBytes)
        broken("a body shorter than its header");
    DtxMessage message = header;
    message.type = static_cast<std::uint32_t>(get(body, 0, 4));
    const std::uint64_t auxLength = get(body, 4, 4);
    const std::uint64_t total = get(body, 8, 8);
    if (total != body.size() - kPayloadHeaderBytes || auxLength > total)
        broken("lengths that do not add up");
    const std::string_view rest = body.substr(kPayloadHeaderBytes);
    message.arguments = readAuxiliary(rest.substr(0, auxLength));
    message.payload = std::string(rest.substr(auxLength));
    return message;
}

void DtxReader::feed(std::string_view bytes)
{
    pending_.append(bytes);
    while (takeFragment()) {
    }
}

std::optional<DtxMessage> DtxReader::next()
{
    if (ready_.empty())
        return std::nullopt;
    DtxMessage message = std::move(ready_.front());
    ready_.pop_front();
    return message;
}

bool DtxReader::takeFragment()
{
    if (pending_.size() < kDtxHeaderBytes)
        return false;
    if (get(pending_, 0, 4) != kDtxMagic || get(pending_, 4, 4) != kDtxHeaderBytes)
        broken("no DTX header");
    const auto index = static_cast<std::uint16_t>(get(pending_, 8, 2));
    const auto count = static_cast<std::uint16_t>(get(pending_, 10, 2));
    const std::uint64_t length = get(pending_, 12, 4);
    if (count == 0 || index >= count || length > kMaxDtxMessageBytes)
        broken("a fragment out of range");
    DtxMessage header;
    header.identifier = static_cast<std::uint32_t>(get(pending_, 16, 4));
    header.conversation = static_cast<std::uint32_t>(get(pending_, 20, 4));
    header.channel = static_cast<std::int32_t>(get(pending_, 24, 4));
    header.expectsReply = get(pending_, 28, 4) != 0;
    // The first of several fragments announces the whole length and carries no body.
    if (count > 1 && index == 0) {
        if (partial_)
            broken("a new message inside another");
        partial_ = header;
        fragmentsLeft_ = static_cast<std::uint16_t>(count - 1);
        partialBytes_.clear();
        pending_.erase(0, kDtxHeaderBytes);
        return true;
    }
    if (pending_.size() < kDtxHeaderBytes + length)
        return false;
    const std::string_view body(pending_.data() + kDtxHeaderBytes, length);
    if (count == 1) {
        ready_.push_back(decodeDtxBody(body, header));
    } else {
        if (!partial_ || partial_->identifier != header.identifier || fragmentsLeft_ == 0)
            broken("a fragment of no message");
        if (partialBytes_.size() + length > kMaxDtxMessageBytes)
            broken("a message beyond the limit");
        partialBytes_.append(body);
        if (--fragmentsLeft_ == 0) {
            ready_.push_back(decodeDtxBody(partialBytes_, *partial_));
            partial_.reset();
            partialBytes_.clear();
        }
    }
    pending_.erase(0, kDtxHeaderBytes + length);
    return true;
}

} // namespace bridge::wda
