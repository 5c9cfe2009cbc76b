#include "folder_flush.h"

#include "back_off.h"
#include "sharing.h"

namespace zksupt {

zk::unique_hfile OpenFolderForWriting(const std::wstring& path, ACCESS_MASK access, DWORD flags) {
    zk::unique_hfile folder;
    const DWORD error = WithBackOff(
        [&] {
            folder = zk::unique_hfile(CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
            return folder ? DWORD{ERROR_SUCCESS} : GetLastError();
        },
        IsSharingConflict);
    SetLastError(error);
    return folder;
}

DWORD FlushFolder(HANDLE folder) { return FlushFileBuffers(folder) ? DWORD{ERROR_SUCCESS} : GetLastError(); }

bool IsFolderFlushRefused(DWORD error) {
    switch (error) {
    // STATUS_INVALID_DEVICE_REQUEST: a network share's folder ("Incorrect
    // function"); STATUS_NOT_SUPPORTED, STATUS_NOT_IMPLEMENTED.
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED:
    // A file system that takes no flush of this kind of handle. The folder
    // was opened with the write access a flush needs, so access denied here
    // refuses the request, not the caller.
    case ERROR_INVALID_PARAMETER:
    case ERROR_ACCESS_DENIED:
        return true;
    default:
        return false;
    }
}

}  // namespace zksupt
