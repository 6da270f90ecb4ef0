#pragma once
// The host's self-test (--check-runtime): can the AirPlay library and the runtime files beside it
// be loaded? Nothing of the pipe is touched.
#include <filesystem>

namespace wireless_host {

// The runtime files the library needs beside it, checked in this order.
inline constexpr const char* kRuntimeFiles[] = {"libavcodec.so.59", "libavutil.so.57", "libdnssd.so",
                                                "libswresample.so.4", "libswscale.so.6"};

// 0, or the Win32 error of the first file in the library's folder that cannot be mapped as code.
int checkRuntimeDependencies(const std::filesystem::path& libraryFolder);

// The self-test's exit code: 0, 40 (blocked by policy), 41 (any other load failure) or 42 (an
// entry point is missing).
int runRuntimeCheck(const std::filesystem::path& library);

} // namespace wireless_host
