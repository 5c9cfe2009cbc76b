#include "temporary_file.h"

#include <bcrypt.h>

#include <array>
#include <cstring>
#include <vector>

#include "file_io.h"
#include "reserved_names.h"
#include "status_map.h"
#include "wide_path.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// A name taken already (by a planted entry, or by chance) costs a new one.
constexpr int kNameAttempts = 8;
// About one write in this many looks for stale temporary files.
constexpr unsigned kStaleSearchOneIn = 16;
constexpr std::wstring_view kHexDigits = L"0123456789abcdef";

// kReservedPrefix, kTemporaryRandomDigits random hexadecimal digits,
// kTemporarySuffix; empty when the system has no random numbers to give.
bool FillRandom(unsigned char* bytes, std::size_t count) {
    return BCRYPT_SUCCESS(
        BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::wstring RandomTemporaryName() {
    std::array<unsigned char, kTemporaryRandomDigits / 2> random{};
    if (!FillRandom(random.data(), random.size())) return {};
    std::wstring name(kReservedPrefix);
    for (const unsigned char byte : random) {
        name += kHexDigits[byte >> 4];
        name += kHexDigits[byte & 0xF];
    }
    name += kTemporarySuffix;
    return name;
}

bool IsTemporaryName(std::wstring_view name) {
    if (name.size() != kTemporaryNameLength || !name.starts_with(kReservedPrefix) || !name.ends_with(kTemporarySuffix))
        return false;
    const std::wstring_view digits = name.substr(kReservedPrefix.size(), kTemporaryRandomDigits);
    return digits.find_first_not_of(kHexDigits) == std::wstring_view::npos;
}

// Deletes the file if it is one of ours, through the handle it was
// inspected by, so that exactly that entry goes.
void RemoveIfOurs(const std::wstring& path) {
    zk::unique_hfile file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info) || !IsPlainSingleLinkFile(info)) return;
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

DWORD TemporaryFile::RenameOver(const std::wstring& target) {
    // The NT form, which Windows' rename takes as it is and Wine's
    // conversion of the name leaves unchanged.
    const std::wstring ntTarget = NtPathOf(target);
    const std::size_t nameBytes = ntTarget.size() * sizeof(wchar_t);
    std::vector<unsigned char> request(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(request.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, ntTarget.data(), nameBytes);
    if (!SetFileInformationByHandle(file_.get(), FileRenameInfo, rename, static_cast<DWORD>(request.size())))
        return GetLastError();
    // Renamed: the replacement is done, whatever the close reports.
    renamed_ = true;
    file_.close();
    return ERROR_SUCCESS;
}

TemporaryFile::~TemporaryFile() {
    if (path_.empty() || renamed_) return;
    file_.close();
    DeleteFileW(path_.c_str());
}

int32_t TemporaryFile::Create(const std::wstring& folder, const KeptTraits& kept) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::wstring name = RandomTemporaryName();
        if (name.empty()) return SM_STATUS_IO_ERROR;
        const std::wstring path = folder + L"\\" + name;
        const int32_t status = CreateUnder(path, kept);
        if (status == SM_STATUS_OK) {
            path_ = path;
            return SM_STATUS_OK;
        }
        if (status != SM_STATUS_NO_FILE) return status;
    }
    return SM_STATUS_IO_ERROR;
}

// SM_STATUS_NO_FILE here means: the name is taken, try another.
int32_t TemporaryFile::CreateUnder(const std::wstring& path, const KeptTraits& kept) {
    SECURITY_ATTRIBUTES security{sizeof security, kept.descriptor(), FALSE};
    auto create = [&] {
        // Delete access: it is renamed through this handle.
        file_ = zk::unique_hfile(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0,
                                         kept.descriptor() ? &security : nullptr, CREATE_NEW, kept.attributes, nullptr));
        return file_ ? DWORD{ERROR_SUCCESS} : GetLastError();
    };
    DWORD error = create();
    OwnerlessSecurity ownerless;
    if (error == ERROR_INVALID_OWNER && ownerless.Build(kept.descriptor())) {
        // The writer may not give the file its owner: it becomes the
        // writer's, with the same DACL.
        security.lpSecurityDescriptor = ownerless.get();
        error = create();
    }
    if (error == ERROR_SUCCESS) return SM_STATUS_OK;
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return SM_STATUS_NO_FILE;
    return error == ERROR_ACCESS_DENIED ? SM_STATUS_ACCESS_DENIED : SM_STATUS_IO_ERROR;
}

bool IsTimeToRemoveStaleTemporaries() {
    unsigned char draw = 0;
    return !FillRandom(&draw, 1) || draw % kStaleSearchOneIn == 0;
}

void RemoveStaleTemporaries(const std::wstring& folder) {
    const std::wstring pattern = folder + L"\\" + std::wstring(kReservedPrefix) + L"*" + std::wstring(kTemporarySuffix);
    WIN32_FIND_DATAW found{};
    const HANDLE first = FindFirstFileW(pattern.c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) return;
    const zk::unique_hfind search(first);
    do {
        // The pattern also matches short names; only the long name counts.
        if (IsTemporaryName(found.cFileName)) RemoveIfOurs(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(search.get(), &found));
}

}  // namespace zksupt
