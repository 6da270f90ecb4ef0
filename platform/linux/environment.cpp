#include "platform/environment.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace platform::env {
namespace {

std::mutex& environmentLock()
{
    static std::mutex lock;
    return lock;
}

const char* lookupLocked(std::string_view name)
{
    const std::string key(name);
    return ::getenv(key.c_str());
}

} // namespace

std::optional<std::string> get(std::string_view name)
{
    std::lock_guard guard(environmentLock());
    const char* value = lookupLocked(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

bool isDefined(std::string_view name)
{
    std::lock_guard guard(environmentLock());
    return lookupLocked(name) != nullptr;
}

bool set(std::string_view name, std::string_view value)
{
    std::lock_guard guard(environmentLock());
    return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

void unset(std::string_view name)
{
    std::lock_guard guard(environmentLock());
    ::unsetenv(std::string(name).c_str());
}

bool unsetIfEquals(std::string_view name, std::string_view expected)
{
    std::lock_guard guard(environmentLock());
    const char* value = lookupLocked(name);
    if (value == nullptr || expected != value)
        return false;
    ::unsetenv(std::string(name).c_str());
    return true;
}

Block snapshot()
{
    std::lock_guard guard(environmentLock());
    Block block;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr)
            continue;
        block.emplace_back(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
    }
    return block;
}

} // namespace platform::env
