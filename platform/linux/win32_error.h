#pragma once
// The Win32 error number that stands for an errno value in the pipe and event facilities.
namespace platform::detail {

int win32ErrorFromErrno(int error);

} // namespace platform::detail
