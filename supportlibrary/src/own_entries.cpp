#include "own_entries.h"

namespace zksupt {

bool IsSingleFileAt(const PinnedFolder& folder, HANDLE entry, std::wstring_view name, BY_HANDLE_FILE_INFORMATION& info) {
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return GetFileInformationByHandle(entry, &info) && (info.dwFileAttributes & kNotAFile) == 0 &&
           info.nNumberOfLinks == 1 && folder.IsEntryNamed(entry, name);
}

bool IsOwnFileAt(const PinnedFolder& folder, HANDLE entry, std::wstring_view name, BY_HANDLE_FILE_INFORMATION& info) {
    return IsSingleFileAt(folder, entry, name, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool DeleteEntry(HANDLE entry) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

}  // namespace zksupt
