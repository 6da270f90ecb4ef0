#include "platform/win32_error.h"

#include <cerrno>

namespace platform {

int win32ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return 2;   // ERROR_FILE_NOT_FOUND
    case EACCES:
    case EPERM:
    case EADDRINUSE:
        return 5;   // ERROR_ACCESS_DENIED
    case ENOMEM:
    case ENOBUFS:
        return 8;   // ERROR_NOT_ENOUGH_MEMORY
    case EMFILE:
    case ENFILE:
        return 4;   // ERROR_TOO_MANY_OPEN_FILES
    case EPIPE:
    case ECONNRESET:
        return 109; // ERROR_BROKEN_PIPE
    case ENAMETOOLONG:
        return 206; // ERROR_FILENAME_EXCED_RANGE
    case ECONNREFUSED:
        return 231; // ERROR_PIPE_BUSY
    case EEXIST:
        return 183; // ERROR_ALREADY_EXISTS
    case ENOEXEC:
        return 193; // ERROR_BAD_EXE_FORMAT
    case EINVAL:
        return 87;  // ERROR_INVALID_PARAMETER
    default:
        return 31;  // ERROR_GEN_FAILURE
    }
}

} // namespace platform
