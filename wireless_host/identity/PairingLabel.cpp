#include "PairingLabel.h"

#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/private_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>

namespace receiver_identity {
namespace {

constexpr std::size_t kRandomBytes = kPairingLabelBytes / 2;

bool isPrintableAscii(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

std::optional<std::string> freshLabel()
{
    std::array<std::uint8_t, kRandomBytes> random{};
    if (!platform::crypto::randomBytes(random))
        return std::nullopt;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string label;
    for (const std::uint8_t byte : random) {
        label += kDigits[byte >> 4];
        label += kDigits[byte & 0x0F];
    }
    return label;
}

PairingLabel readLabel(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {PairingLabel::Status::Unavailable, {}};
    // One byte more than a label, so a longer file is seen as such without reading all of it.
    std::string bytes(kPairingLabelBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        return {PairingLabel::Status::Unavailable, {}};
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() != kPairingLabelBytes || !std::all_of(bytes.begin(), bytes.end(), isPrintableAscii))
        return {PairingLabel::Status::Invalid, {}};
    return {PairingLabel::Status::Loaded, std::move(bytes)};
}

} // namespace

std::filesystem::path pairingLabelPath()
{
    const std::filesystem::path data = platform::paths::userDataDirectory();
    return data.empty() ? data : data / "tavrin" / "wireless" / "pairing-label";
}

PairingLabel loadOrCreatePairingLabel(const std::filesystem::path& file)
{
    if (file.empty() || platform::private_file::ensureFolder(file.parent_path()))
        return {PairingLabel::Status::Unavailable, {}};
    std::error_code error;
    if (std::filesystem::exists(file, error))
        return readLabel(file);
    if (error)
        return {PairingLabel::Status::Unavailable, {}};
    const auto label = freshLabel();
    if (!label)
        return {PairingLabel::Status::Unavailable, {}};
    error = platform::private_file::createExclusive(file, *label);
    if (error == std::errc::file_exists) // another start made it first: theirs holds
        return readLabel(file);
    if (error)
        return {PairingLabel::Status::Unavailable, {}};
    return {PairingLabel::Status::Created, *label};
}

} // namespace receiver_identity
