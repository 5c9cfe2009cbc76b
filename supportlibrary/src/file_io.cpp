#include "file_io.h"

#include <windows.h>

#include <algorithm>

#include "back_off.h"
#include "ini_limits.h"
#include "own_entries.h"
#include "status_map.h"
#include "zk/handles.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// What one ReadFile or WriteFile is given at most: its count is a DWORD.
constexpr DWORD kLargestChunk = 1u << 30;
constexpr LONGLONG kMaxFileBytes = static_cast<LONGLONG>(zkini::kMaxFileBytes);

// A writer reads the entry itself: a reparse point is opened, not followed.
constexpr EntryRequest kReadForWrite{GENERIC_READ, kShareAll, FILE_OPEN,
                                     FILE_SEQUENTIAL_ONLY | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT};

// Retries that ran out against another process's hold are a wait that took
// too long, whichever sharing the holder allows.
int32_t StatusOfOpen(DWORD error) {
    return IsSharingConflict(error) ? SM_STATUS_LOCK_TIMEOUT : StatusFromError(error);
}

// The whole file behind an open handle.
int32_t ReadOpenFile(HANDLE file, std::string& bytes) {
    // One buffer of the right size, one byte more to notice a file that
    // grew meanwhile: under Wine fresh memory is expensive, so a buffer that
    // grows step by step costs more than the read.
    LARGE_INTEGER size{};
    const bool sized = GetFileSizeEx(file, &size) != FALSE;
    const DWORD sizeError = GetLastError();
    // A serial port or a pipe opens like a file, and a read from it may
    // never return. Such handles report no size, or none at all; asking
    // GetFileType costs a round trip under Wine, so only they are asked.
    if ((!sized || size.QuadPart == 0) && GetFileType(file) != FILE_TYPE_DISK) return SM_STATUS_BAD_ARGUMENT;
    if (!sized) return StatusFromError(sizeError);
    if (size.QuadPart > kMaxFileBytes) return SM_STATUS_MALFORMED;
    bytes.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t have = 0;
    for (;;) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - have, kLargestChunk));
        if (!ReadFile(file, bytes.data() + have, want, &got, nullptr)) return StatusFromError(GetLastError());
        have += got;
        if (have > zkini::kMaxFileBytes) return SM_STATUS_MALFORMED;
        if (got < want) break;  // the end of the file
        bytes.resize(std::min(bytes.size() * 2, zkini::kMaxFileBytes + 1));
    }
    bytes.resize(have);
    return SM_STATUS_OK;
}

}  // namespace

int32_t ReadWholeFile(const std::wstring& path, std::string& bytes) {
    zk::unique_hfile file;
    const DWORD openError = WithBackOff(
        [&] {
            file = zk::unique_hfile(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
            return file ? DWORD{ERROR_SUCCESS} : GetLastError();
        },
        IsSharingConflict);
    if (openError == ERROR_ACCESS_DENIED) {
        // A folder refuses a plain open with access denied; say which it is.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return SM_STATUS_NOT_A_FILE;
    }
    if (openError != ERROR_SUCCESS) return StatusOfOpen(openError);
    return ReadOpenFile(file.get(), bytes);
}

int32_t ReadFileIn(const PinnedFolder& folder, std::wstring_view name, std::string& bytes, ReadTraits& traits) {
    zk::unique_hfile file;
    const DWORD openError = WithBackOff([&] { return folder.Open(name, kReadForWrite, file); }, IsSharingConflict);
    if (openError != ERROR_SUCCESS) return StatusOfOpen(openError);
    EntryFacts info;
    if (!IsSingleFileAt(folder, file.get(), name, info))
        return (info.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? SM_STATUS_NOT_A_FILE : SM_STATUS_IO_ERROR;
    if (const int32_t status = ReadOpenFile(file.get(), bytes); status != SM_STATUS_OK) return status;
    traits.readOnly = (info.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return CaptureKeptTraits(file.get(), info.attributes, traits.kept);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kLargestChunk));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        if (written == 0) {
            // Success that wrote nothing leaves no error of its own behind:
            // say what happened rather than let a stale one speak.
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace zksupt
