#pragma once
// The Win32 error number that stands for an errno value, for messages that carry Windows codes.
namespace platform {

int win32ErrorFromErrno(int error);

} // namespace platform
