#pragma once
// Whether a file could be mapped as a shared library's code, without loading it: the checks the
// system's loader makes before it runs anything of the file, reported as Win32 error numbers.
#include <filesystem>

namespace platform::library_file {

enum Win32Error : int {
    FileNotFound = 2,
    AccessDenied = 5,
    ModuleNotFound = 126,     // the file is fine but something it needs could not be loaded
    BadExeFormat = 193,       // not a shared library of this machine's kind
    BlockedByPolicy = 1260,   // its file system forbids running code from it (noexec)
};

// 0 when the file is a readable shared library of this machine that can be mapped readable and
// executable; else FileNotFound, AccessDenied, BadExeFormat, BlockedByPolicy or another Win32
// error. The mapping is undone at once.
int checkMappable(const std::filesystem::path& file);

// The Win32 error that stands for a failed load of `file`: what checkMappable finds, or
// ModuleNotFound when the file itself passes.
int loadError(const std::filesystem::path& file);

} // namespace platform::library_file
