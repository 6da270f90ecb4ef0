#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>
#include <string>
#include <utility>

namespace platform {

DynamicLibrary::~DynamicLibrary()
{
    close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_))
{
}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

DynamicLibrary DynamicLibrary::load(const char* file)
{
    DynamicLibrary library;
    // Local binding keeps a library's symbols from standing in for those of another copy
    // that the process may already have loaded.
    library.handle_ = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library.handle_ == nullptr) {
        const char* reason = ::dlerror();
        library.error_ = reason != nullptr ? reason : "dlopen failed";
    }
    return library;
}

DynamicLibrary DynamicLibrary::open(const std::filesystem::path& file)
{
    // A bare file name would send dlopen through the system search; this call means one file.
    auto path = file.has_parent_path() ? file : std::filesystem::path(".") / file;
    return load(path.c_str());
}

DynamicLibrary DynamicLibrary::openSystem(std::string_view fileName)
{
    return load(std::string(fileName).c_str());
}

void* DynamicLibrary::resolve(const char* name) const
{
    if (handle_ == nullptr)
        return nullptr;
    ::dlerror();
    return ::dlsym(handle_, name);
}

std::filesystem::path DynamicLibrary::filePath() const
{
    link_map* map = nullptr;
    if (handle_ == nullptr || ::dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return {};
    return map->l_name;
}

void DynamicLibrary::close()
{
    if (handle_ != nullptr) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

bool pinLibraryContaining(const void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    // RTLD_NOLOAD finds the copy already loaded; RTLD_NODELETE keeps it past every dlclose.
    void* handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    if (handle == nullptr)
        return false;
    ::dlclose(handle);
    return true;
}

} // namespace platform
