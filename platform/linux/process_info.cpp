#include "platform/process_info.h"

#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

std::uint32_t currentProcessId()
{
    return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t currentThreadId()
{
    thread_local const auto id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return id;
}

std::uint64_t residentMemoryBytes()
{
    // statm: total and resident pages, then more fields.
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr)
        return 0;
    unsigned long long total = 0, resident = 0;
    const bool read = std::fscanf(statm, "%llu %llu", &total, &resident) == 2;
    std::fclose(statm);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return read && pageSize > 0 ? resident * static_cast<std::uint64_t>(pageSize) : 0;
}

} // namespace platform
