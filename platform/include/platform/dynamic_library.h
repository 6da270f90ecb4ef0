#pragma once
// A shared library loaded at run time and the entry points found in it. The library stays
// loaded while its object lives; entry points taken from it must not outlive it.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads a library from exactly this file. The result is empty when it cannot be loaded;
    // error() then says why.
    static DynamicLibrary open(const std::filesystem::path& file);
    // Loads a library by its file name through the system's library search
    // ("libavcodec.so.59"), as a program linked against it would find it.
    static DynamicLibrary openSystem(std::string_view fileName);

    bool isLoaded() const { return handle_ != nullptr; }
    explicit operator bool() const { return isLoaded(); }
    // The entry point of that name in this library (or the libraries it depends on), or
    // nullptr when there is none.
    void* resolve(const char* name) const;
    const std::string& error() const { return error_; }
    // The file the loader actually opened (empty when nothing is loaded).
    std::filesystem::path filePath() const;
    // Unloads the library now; afterwards the object is empty.
    void close();

private:
    static DynamicLibrary load(const char* file);

    void* handle_ = nullptr;
    std::string error_;
};

// Keeps the shared library that holds `address` loaded until the process ends, whatever its
// loader does later: a library whose threads or callbacks outlive its caller's use of it.
// Returns whether the library is pinned.
bool pinLibraryContaining(const void* address);

} // namespace platform
