#include "own_entries.h"

namespace zksupt {

bool IsSingleFileAt(const PinnedFolder& folder, HANDLE entry, std::wstring_view name, EntryFacts& info) {
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return QueryEntry(entry, info) && (info.attributes & kNotAFile) == 0 && info.links == 1 &&
           folder.IsEntryNamed(info, name);
}

bool IsOwnFileAt(const PinnedFolder& folder, HANDLE entry, std::wstring_view name, EntryFacts& info) {
    return IsSingleFileAt(folder, entry, name, info) && (info.attributes & FILE_ATTRIBUTE_READONLY) == 0;
}

bool DeleteEntry(HANDLE entry) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

}  // namespace zksupt
