#include "pairing/Tlv8.h"

namespace bridge::pairing {

Tlv8& Tlv8::add(TlvType type, std::span<const std::uint8_t> value)
{
    items_.push_back({static_cast<std::uint8_t>(type), {value.begin(), value.end()}});
    return *this;
}

Tlv8& Tlv8::add(TlvType type, std::uint8_t value)
{
    const std::uint8_t one[] = {value};
    return add(type, one);
}

std::optional<std::vector<std::uint8_t>> Tlv8::find(TlvType type) const
{
    for (const auto& item : items_)
        if (item.type == static_cast<std::uint8_t>(type))
            return item.value;
    return std::nullopt;
}

std::optional<std::uint8_t> Tlv8::findByte(TlvType type) const
{
    const auto value = find(type);
    if (!value || value->size() != 1)
        return std::nullopt;
    return value->front();
}

std::vector<std::uint8_t> Tlv8::encode() const
{
    std::vector<std::uint8_t> out;
    for (const auto& item : items_) {
        std::size_t at = 0;
        do {
            const std::size_t piece = std::min<std::size_t>(item.value.size() - at, 255);
            out.push_back(item.type);
            out.push_back(static_cast<std::uint8_t>(piece));
            out.insert(out.end(), item.value.begin() + static_cast<std::ptrdiff_t>(at),
                       item.value.begin() + static_cast<std::ptrdiff_t>(at + piece));
            at += piece;
        } while (at < item.value.size());
    }
    return out;
}

std::optional<Tlv8> Tlv8::decode(std::span<const std::uint8_t> bytes)
{
    Tlv8 tlv;
    std::size_t at = 0;
    bool previousWasFull = false;
    while (at < bytes.size()) {
        if (at + 2 > bytes.size())
            return std::nullopt;
        const std::uint8_t type = bytes[at];
        const std::size_t length = bytes[at + 1];
        if (at + 2 + length > bytes.size())
            return std::nullopt;
        const auto value = bytes.subspan(at + 2, length);
        // A continuation follows an item of the same type that used all 255 bytes.
        if (previousWasFull && !tlv.items_.empty() && tlv.items_.back().type == type)
            tlv.items_.back().value.insert(tlv.items_.back().value.end(), value.begin(), value.end());
        else
            tlv.items_.push_back({type, {value.begin(), value.end()}});
        previousWasFull = length == 255;
        at += 2 + length;
    }
    return tlv;
}

} // namespace bridge::pairing
