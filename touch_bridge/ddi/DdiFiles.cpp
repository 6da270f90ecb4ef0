#include "ddi/DdiFiles.h"

#include "ddi/DdiDigests.h"

#include "platform/crypto.h"
#include "platform/durable_file.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace bridge::ddi {
namespace fs = std::filesystem;

std::string readSmallFile(const fs::path& path, std::size_t limit)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::system_error(ENOENT, std::generic_category(), path.string());
    std::string text;
    std::vector<char> piece(65536);
    while (file) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        text.append(piece.data(), static_cast<std::size_t>(file.gcount()));
        if (text.size() > limit)
            throw std::system_error(EFBIG, std::generic_category(), path.string());
    }
    if (file.bad())
        throw std::system_error(EIO, std::generic_category(), path.string());
    return text;
}

void writeFileAtomically(const fs::path& target, const fs::path& temporary, const std::string& text)
{
    fs::path pending = temporary;
    const RemoveOnExit removePending(pending);
    removeQuietly(temporary);
    if (auto error = platform::durable_file::writeNewFile(temporary, std::as_bytes(std::span(text))))
        throw std::system_error(error, temporary.string());
    if (auto error = platform::durable_file::replace(temporary, target))
        throw std::system_error(error, target.string());
    pending.clear();
}

std::string randomHex(std::size_t bytes)
{
    std::vector<std::uint8_t> random(bytes);
    if (!platform::crypto::randomBytes(random))
        throw std::system_error(EIO, std::generic_category(), "no random bytes");
    return toHex(random);
}

void removeQuietly(const fs::path& path)
{
    if (path.empty())
        return;
    std::error_code ignored;
    fs::remove(path, ignored);
}

void removeTreeQuietly(const fs::path& path)
{
    if (path.empty())
        return;
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace bridge::ddi
