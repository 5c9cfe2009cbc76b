// Windows error codes as the library's statuses.
#pragma once

#include <windows.h>

#include <cstdint>

#include "zksupt.h"

namespace zksupt {

inline int32_t StatusFromError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return SM_STATUS_NO_FILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
        return SM_STATUS_ACCESS_DENIED;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
        return SM_STATUS_BAD_ARGUMENT;
    default:
        return SM_STATUS_IO_ERROR;
    }
}

// A step on a file that is open, or being created under a name drawn for
// it, failed: no name, path or missing file can be the cause, so access
// denied is the caller's and anything else the device's or the system's.
inline int32_t StatusOfFailedStep(DWORD error) {
    return error == ERROR_ACCESS_DENIED ? SM_STATUS_ACCESS_DENIED : SM_STATUS_IO_ERROR;
}

}  // namespace zksupt
