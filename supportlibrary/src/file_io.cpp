#include "file_io.h"

#include <windows.h>

#include <algorithm>

#include "zk/handles.h"
#include "ini_limits.h"
#include "status_map.h"
#include "temporary_file.h"
#include "wide_path.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// Scanners, indexers and readers in other processes hold a file for
// moments: retry for up to about a second, starting fast.
constexpr int kContentionAttempts = 20;
constexpr DWORD kLongestPauseMs = 50;
constexpr DWORD kLargestChunk = 1u << 30;
constexpr LONGLONG kMaxFileBytes = static_cast<LONGLONG>(zkini::kMaxFileBytes);

DWORD PauseBeforeAttempt(int attempt) {
    return std::min<DWORD>(DWORD{1} << std::min(attempt, 6), kLongestPauseMs);
}

// Runs attempt() until it succeeds (returns ERROR_SUCCESS) or fails with an
// error for which retrying does not help, or the attempts run out.
template <typename Attempt, typename Retryable>
DWORD WithBackOff(Attempt attempt, Retryable retryable) {
    DWORD error = attempt();
    for (int i = 1; i < kContentionAttempts && error != ERROR_SUCCESS && retryable(error); ++i) {
        Sleep(PauseBeforeAttempt(i));
        error = attempt();
    }
    return error;
}

bool IsSharingConflict(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// Under Wine a rename over a file another process holds open fails with
// access denied; on Windows a holder without delete sharing gives a
// sharing violation.
bool IsRenameConflict(DWORD error) { return error == ERROR_ACCESS_DENIED || IsSharingConflict(error); }

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kLargestChunk));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool WriteAll(HANDLE file, std::span<const std::string_view> pieces) {
    for (const std::string_view piece : pieces)
        if (!WriteAll(file, piece)) return false;
    return true;
}

}  // namespace

bool IsReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool IsPlainSingleLinkFile(const BY_HANDLE_FILE_INFORMATION& info) {
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
    return (info.dwFileAttributes & kNotPlain) == 0 && info.nNumberOfLinks == 1;
}

int32_t ReadWholeFile(const std::wstring& path, std::string& bytes, ReadTraits* traits) {
    zk::unique_hfile file;
    const DWORD openError = WithBackOff(
        [&] {
            file = zk::unique_hfile(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
            return file ? DWORD{ERROR_SUCCESS} : GetLastError();
        },
        IsSharingConflict);
    if (openError != ERROR_SUCCESS) return StatusFromError(openError);

    // One buffer of the right size, one byte more to notice a file that
    // grew meanwhile: under Wine fresh memory is expensive, so a buffer that
    // grows step by step costs more than the read.
    LARGE_INTEGER size{};
    const bool sized = GetFileSizeEx(file.get(), &size) != FALSE;
    const DWORD sizeError = GetLastError();
    // A serial port or a pipe opens like a file, and a read from it may
    // never return. Such handles report no size, or none at all; asking
    // GetFileType costs a round trip under Wine, so only they are asked.
    if ((!sized || size.QuadPart == 0) && GetFileType(file.get()) != FILE_TYPE_DISK) return SM_STATUS_BAD_ARGUMENT;
    if (!sized) return StatusFromError(sizeError);
    if (size.QuadPart > kMaxFileBytes) return SM_STATUS_MALFORMED;
    bytes.resize(static_cast<std::size_t>(size.QuadPart) + 1);
    std::size_t have = 0;
    for (;;) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(bytes.size() - have);
        if (!ReadFile(file.get(), bytes.data() + have, want, &got, nullptr)) return StatusFromError(GetLastError());
        have += got;
        if (have > zkini::kMaxFileBytes) return SM_STATUS_MALFORMED;
        if (got < want) break;  // the end of the file
        bytes.resize(std::min(bytes.size() * 2, zkini::kMaxFileBytes + 1));
    }
    bytes.resize(have);
    if (traits != nullptr) {
        // From the open handle: under Wine this costs no extra server call.
        FILE_BASIC_INFO info{};
        if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info))
            return StatusFromError(GetLastError());
        traits->readOnly = (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        return CaptureKeptTraits(file.get(), info.FileAttributes, traits->kept);
    }
    return SM_STATUS_OK;
}

int32_t EnsureFolder(const std::wstring& folder) {
    if (folder.empty()) return SM_STATUS_NO_FILE;
    if (CreateDirectoryW(folder.c_str(), nullptr)) return SM_STATUS_OK;
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return SM_STATUS_OK;
    if (error == ERROR_PATH_NOT_FOUND) {
        const std::wstring parent = folder.substr(0, folder.find_last_of(L"\\/"));
        if (parent.size() >= folder.size() || parent.empty()) return SM_STATUS_NO_FILE;
        if (const int32_t status = EnsureFolder(parent); status != SM_STATUS_OK) return status;
        if (CreateDirectoryW(folder.c_str(), nullptr)) return SM_STATUS_OK;
        error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS) return SM_STATUS_OK;
    }
    return error == ERROR_ACCESS_DENIED ? SM_STATUS_ACCESS_DENIED : SM_STATUS_NO_FILE;
}

int32_t ReplaceDurably(const std::wstring& path, std::span<const std::string_view> pieces, const KeptTraits& kept) {
    const std::wstring folder = ParentFolder(path);
    if (IsTimeToRemoveStaleTemporaries()) RemoveStaleTemporaries(folder);
    TemporaryFile temporary;
    if (const int32_t status = temporary.Create(folder, kept); status != SM_STATUS_OK) return status;
    if (!WriteAll(temporary.handle(), pieces) || !FlushFileBuffers(temporary.handle())) {
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED ? SM_STATUS_ACCESS_DENIED : SM_STATUS_IO_ERROR;
    }
    // A file made read-only meanwhile refuses with access denied for good.
    const auto heldByOthers = [&](DWORD error) {
        return IsRenameConflict(error) && !(error == ERROR_ACCESS_DENIED && IsReadOnly(path));
    };
    const DWORD renameError = WithBackOff([&] { return temporary.RenameOver(path); }, heldByOthers);
    // Retries that ran out against other processes' handles are a wait that
    // took too long, not a refusal: the caller may try again later.
    if (renameError != ERROR_SUCCESS)
        return heldByOthers(renameError) ? SM_STATUS_LOCK_TIMEOUT : StatusFromError(renameError);
    return SM_STATUS_OK;
}

}  // namespace zksupt
