#include "platform/library_file.h"

#include "platform/win32_error.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::library_file {
namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "no ELF machine number for this architecture"
#endif

int errorOf(int error)
{
    return error == EACCES || error == EPERM ? AccessDenied : win32ErrorFromErrno(error);
}

bool isOwnSharedObject(const Elf64_Ehdr& header)
{
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64
        && header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_type == ET_DYN && header.e_machine == kMachine;
}

class Descriptor {
public:
    explicit Descriptor(int handle) : handle_(handle) {}
    ~Descriptor()
    {
        if (handle_ >= 0)
            ::close(handle_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return handle_; }

private:
    int handle_;
};

} // namespace

int checkMappable(const std::filesystem::path& file)
{
    const Descriptor handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (handle.get() < 0)
        return errorOf(errno);
    struct stat info {};
    if (::fstat(handle.get(), &info) != 0)
        return errorOf(errno);
    if (S_ISDIR(info.st_mode))
        return AccessDenied;
    Elf64_Ehdr header{};
    if (!S_ISREG(info.st_mode) || ::pread(handle.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)
        || !isOwnSharedObject(header))
        return BadExeFormat;
    // The loader maps code readable and executable; a noexec mount refuses exactly that.
    void* mapping = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ | PROT_EXEC, MAP_PRIVATE,
                           handle.get(), 0);
    if (mapping == MAP_FAILED)
        return errno == EPERM ? BlockedByPolicy : errorOf(errno);
    ::munmap(mapping, static_cast<std::size_t>(info.st_size));
    return 0;
}

int loadError(const std::filesystem::path& file)
{
    const int error = checkMappable(file);
    return error != 0 ? error : ModuleNotFound;
}

} // namespace platform::library_file
