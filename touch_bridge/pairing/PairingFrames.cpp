#include "pairing/PairingFrames.h"

#include "BridgeErrors.h"

#include "device/Base64.h"

#include <cstring>

namespace bridge::pairing {
namespace {

[[noreturn]] void malformed(const std::string& what)
{
    throw BridgeFailure("RemotePairingProtocolError", what);
}

const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::vector<std::uint8_t> encodePairingFrame(const nlohmann::json& document)
{
    const std::string body = document.dump();
    if (body.size() > 0xFFFF)
        malformed("a RemotePairing message of " + std::to_string(body.size()) + " bytes does not fit its frame");
    std::vector<std::uint8_t> out(kPairingMagic, kPairingMagic + kPairingMagicSize);
    out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void PairingFrameReader::feed(std::span<const std::uint8_t> bytes)
{
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<nlohmann::json> PairingFrameReader::next()
{
    if (buffer_.empty())
        return std::nullopt;
    const std::size_t magic = std::min(buffer_.size(), kPairingMagicSize);
    if (std::memcmp(buffer_.data(), kPairingMagic, magic) != 0)
        malformed("the RemotePairing stream lost its framing");
    if (buffer_.size() < kPairingHeaderSize)
        return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(buffer_[kPairingMagicSize]) << 8 | buffer_[kPairingMagicSize + 1];
    if (buffer_.size() < kPairingHeaderSize + length)
        return std::nullopt;
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(kPairingHeaderSize);
    nlohmann::json document = nlohmann::json::parse(begin, begin + static_cast<std::ptrdiff_t>(length), nullptr, false);
    buffer_.erase(buffer_.begin(), begin + static_cast<std::ptrdiff_t>(length));
    if (!document.is_object())
        malformed("a RemotePairing message is not a JSON object");
    return document;
}

nlohmann::json plainEnvelope(const nlohmann::json& body, std::uint64_t sequence, const std::string& origin)
{
    return {{"message", {{"plain", {{"_0", body}}}}}, {"originatedBy", origin}, {"sequenceNumber", sequence}};
}

nlohmann::json encryptedEnvelope(const std::string& base64Box, std::uint64_t sequence, const std::string& origin)
{
    return {{"message", {{"streamEncrypted", {{"_0", base64Box}}}}}, {"originatedBy", origin}, {"sequenceNumber", sequence}};
}

std::optional<nlohmann::json> plainBody(const nlohmann::json& envelope)
{
    const auto* message = member(envelope, "message");
    const auto* plain = message ? member(*message, "plain") : nullptr;
    const auto* body = plain ? member(*plain, "_0") : nullptr;
    if (body == nullptr)
        return std::nullopt;
    return *body;
}

std::optional<std::string> encryptedBox(const nlohmann::json& envelope)
{
    const auto* message = member(envelope, "message");
    const auto* encrypted = message ? member(*message, "streamEncrypted") : nullptr;
    const auto* box = encrypted ? member(*encrypted, "_0") : nullptr;
    if (box == nullptr || !box->is_string())
        return std::nullopt;
    return box->get<std::string>();
}

nlohmann::json pairingDataEvent(std::span<const std::uint8_t> tlv, const std::string& kind, bool startNewSession)
{
    const std::string data = plist::encodeBase64(std::string_view(reinterpret_cast<const char*>(tlv.data()), tlv.size()));
    return {{"event",
             {{"_0", {{"pairingData", {{"_0", {{"data", data}, {"kind", kind}, {"startNewSession", startNewSession}}}}}}}}}};
}

std::optional<std::vector<std::uint8_t>> pairingData(const nlohmann::json& body)
{
    const auto* event = member(body, "event");
    const auto* zero = event ? member(*event, "_0") : nullptr;
    const auto* pairing = zero ? member(*zero, "pairingData") : nullptr;
    const auto* inner = pairing ? member(*pairing, "_0") : nullptr;
    const auto* data = inner ? member(*inner, "data") : nullptr;
    if (data == nullptr || !data->is_string())
        return std::nullopt;
    const auto decoded = plist::decodeBase64(data->get<std::string>());
    if (!decoded)
        return std::nullopt;
    return std::vector<std::uint8_t>(decoded->begin(), decoded->end());
}

} // namespace bridge::pairing
