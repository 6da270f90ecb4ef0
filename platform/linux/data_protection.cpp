#include "platform/data_protection.h"

#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/private_file.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>

namespace platform::data_protection {
namespace {

constexpr std::size_t keySize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
using Key = std::array<unsigned char, keySize>;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Reads the key through a descriptor opened without following links, so the checks and the read
// concern the same file.
std::optional<Key> readKey(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<Key> key;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 0077) == 0 && info.st_size == static_cast<off_t>(keySize)) {
        Key bytes{};
        if (::read(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()))
            key = bytes;
    }
    ::close(fd);
    return key;
}

std::optional<Key> loadOrMakeKey(const std::filesystem::path& file)
{
    if (file.empty() || platform::private_file::ensureFolder(file.parent_path()))
        return std::nullopt;
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
        Key fresh{};
        if (!platform::crypto::randomBytes(fresh))
            return std::nullopt;
        const std::error_code made = platform::private_file::createExclusive(
            file, std::span<const char>(reinterpret_cast<const char*>(fresh.data()), fresh.size()));
        if (made && made != std::errc::file_exists)
            return std::nullopt;
    }
    return readKey(file);
}

} // namespace

std::filesystem::path defaultKeyFile()
{
    const std::filesystem::path data = platform::paths::userDataDirectory();
    return data.empty() ? std::filesystem::path() : data / "tavrin" / "protection.key";
}

std::optional<std::string> protect(std::string_view plain, const std::filesystem::path& keyFile)
{
    const std::optional<Key> key = loadOrMakeKey(keyFile);
    std::array<unsigned char, nonceSize> nonce{};
    if (!key || !platform::crypto::randomBytes(nonce))
        return std::nullopt;
    Cipher context(EVP_CIPHER_CTX_new());
    std::string sealed(nonceSize + plain.size() + tagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    std::copy(nonce.begin(), nonce.end(), out);
    int written = 0;
    int last = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce.data()) != 1
        || EVP_EncryptUpdate(context.get(), out + nonceSize, &written,
                             reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), out + nonceSize + written, &last) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out + nonceSize + plain.size()) != 1)
        return std::nullopt;
    return sealed;
}

std::optional<std::string> unprotect(std::string_view sealed, const std::filesystem::path& keyFile)
{
    if (sealed.size() < nonceSize + tagSize || keyFile.empty())
        return std::nullopt;
    const std::optional<Key> key = readKey(keyFile);
    if (!key)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    const std::size_t length = sealed.size() - nonceSize - tagSize;
    std::array<unsigned char, tagSize> tag{};
    std::copy(in + nonceSize + length, in + sealed.size(), tag.begin());
    Cipher context(EVP_CIPHER_CTX_new());
    std::string plain(length, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    int written = 0;
    int last = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), in) != 1
        || EVP_DecryptUpdate(context.get(), out, &written, in + nonceSize, static_cast<int>(length)) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), out + written, &last) != 1)
        return std::nullopt;
    return plain;
}

} // namespace platform::data_protection
