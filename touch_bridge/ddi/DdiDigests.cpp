#include "ddi/DdiDigests.h"

#include "ddi/PersonalizedDdiAsset.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <system_error>
#include <vector>

namespace bridge::ddi {

std::string toHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

bool isLowerHex(std::string_view text, std::size_t length)
{
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

namespace {

// Git's object header: "blob", the size in decimal and a zero byte.
void startBlob(platform::crypto::Sha1& blob, std::int64_t expectedSize)
{
    blob.update("blob " + std::to_string(expectedSize));
    const std::uint8_t zero = 0;
    blob.update(std::span(&zero, 1));
}

} // namespace

DdiStreamDigests::DdiStreamDigests(std::int64_t expectedSize)
{
    startBlob(blob_, expectedSize);
}

void DdiStreamDigests::update(std::span<const std::uint8_t> bytes)
{
    sha256_.update(bytes);
    blob_.update(bytes);
}

std::string DdiStreamDigests::sha256Hex()
{
    const auto digest = sha256_.finish();
    return digest ? toHex(*digest) : std::string();
}

std::string DdiStreamDigests::gitBlobHex()
{
    const auto digest = blob_.finish();
    return digest ? toHex(*digest) : std::string();
}

namespace {

void readPieces(const std::filesystem::path& path, const std::function<void(std::span<const std::uint8_t>)>& sink)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::system_error(errno ? errno : ENOENT, std::generic_category(), path.string());
    std::vector<char> piece(kChunkBytes);
    while (file) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = file.gcount();
        if (got > 0)
            sink(std::span(reinterpret_cast<const std::uint8_t*>(piece.data()), static_cast<std::size_t>(got)));
    }
    if (file.bad())
        throw std::system_error(EIO, std::generic_category(), path.string());
}

std::string required(std::string digest)
{
    if (digest.empty())
        throw std::system_error(EIO, std::generic_category(), "digest provider failed");
    return digest;
}

} // namespace

std::string sha256File(const std::filesystem::path& path)
{
    platform::crypto::Sha256 hash;
    readPieces(path, [&](std::span<const std::uint8_t> bytes) { hash.update(bytes); });
    const auto digest = hash.finish();
    return required(digest ? toHex(*digest) : std::string());
}

std::string gitBlobSha1File(const std::filesystem::path& path, std::int64_t expectedSize)
{
    platform::crypto::Sha1 blob;
    startBlob(blob, expectedSize);
    readPieces(path, [&](std::span<const std::uint8_t> bytes) { blob.update(bytes); });
    const auto digest = blob.finish();
    return required(digest ? toHex(*digest) : std::string());
}

} // namespace bridge::ddi
