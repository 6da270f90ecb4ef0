#pragma once
// TLV8, the pairing messages' encoding: a type byte, a length byte and up to 255 value bytes; a
// longer value is split into items of the same type that follow each other, and a reader joins
// them again. Items of different types keep their order.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bridge::pairing {

enum class TlvType : std::uint8_t {
    Method = 0x00,
    Identifier = 0x01,
    Salt = 0x02,
    PublicKey = 0x03,
    Proof = 0x04,
    EncryptedData = 0x05,
    State = 0x06,
    Error = 0x07,
    RetryDelay = 0x08,
    Certificate = 0x09,
    Signature = 0x0A,
    Permissions = 0x0B,
    FragmentData = 0x0C,
    FragmentLast = 0x0D,
    Info = 0x11, // pair setup's OPACK dictionary about the host
    Flags = 0x13,
};

class Tlv8 {
public:
    struct Item {
        std::uint8_t type = 0;
        std::vector<std::uint8_t> value;
    };

    Tlv8& add(TlvType type, std::span<const std::uint8_t> value);
    Tlv8& add(TlvType type, std::uint8_t value);

    // The joined value of the first item of that type.
    std::optional<std::vector<std::uint8_t>> find(TlvType type) const;
    std::optional<std::uint8_t> findByte(TlvType type) const;
    const std::vector<Item>& items() const { return items_; }

    std::vector<std::uint8_t> encode() const;
    // Nothing when an item runs past the end.
    static std::optional<Tlv8> decode(std::span<const std::uint8_t> bytes);

private:
    std::vector<Item> items_;
};

} // namespace bridge::pairing
