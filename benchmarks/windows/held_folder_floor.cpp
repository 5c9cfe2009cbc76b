#include "held_folder_floor.h"

#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <vector>

#include "wide_text.h"
#include "zk/handles.h"

namespace zkbench {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Room for the resolved name of any folder the benchmark uses.
constexpr std::size_t kInfoBytes = sizeof(FILE_ALL_INFORMATION) + 2048 * sizeof(wchar_t);

// Attributes, link count, size and resolved name: one query.
bool AskEntry(HANDLE entry) {
    std::vector<unsigned char> buffer(kInfoBytes);
    IO_STATUS_BLOCK io{};
    return NT_SUCCESS(NtQueryInformationFile(entry, &io, buffer.data(), static_cast<ULONG>(buffer.size()),
                                             FileAllInformation));
}

zk::unique_hfile OpenIn(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                        ULONG options) {
    UNICODE_STRING relative{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
                            static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<wchar_t*>(name.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &relative, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (!NT_SUCCESS(NtCreateFile(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                                 disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0)))
        return {};
    return zk::unique_hfile(opened);
}

bool RenameIn(HANDLE folder, HANDLE file, const std::wstring& name) {
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> request(sizeof(FILE_RENAME_INFORMATION) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(request.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename->FileName, name.data(), nameBytes);
    IO_STATUS_BLOCK io{};
    return NT_SUCCESS(
        NtSetInformationFile(file, &io, rename, static_cast<ULONG>(request.size()), FileRenameInformation));
}

}  // namespace

HeldFolderFloor::HeldFolderFloor(const std::string& folder, const std::string& name, const std::string& temporary,
                                 Rename rename)
    : folder_(Wide(folder)), name_(Wide(name)), temporary_(Wide(temporary)), rename_(rename) {}

bool HeldFolderFloor::ReadAndReplace(const std::string& bytes) {
    const zk::unique_hfile folder(CreateFileW(folder_.c_str(),
                                              FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_ADD_FILE,
                                              kShareAll, nullptr, OPEN_EXISTING,
                                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder || !AskEntry(folder.get())) return false;
    {
        const zk::unique_hfile file = OpenIn(folder.get(), name_, GENERIC_READ, kShareAll, FILE_OPEN,
                                             FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
        LARGE_INTEGER size{};
        if (!file || !AskEntry(file.get()) || !GetFileSizeEx(file.get(), &size)) return false;
        read_.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        if (!ReadFile(file.get(), read_.data(), static_cast<DWORD>(read_.size()), &got, nullptr) || got != read_.size())
            return false;
    }
    const zk::unique_hfile temporary = OpenIn(folder.get(), temporary_, GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                                              FILE_NON_DIRECTORY_FILE);
    DWORD written = 0;
    return temporary &&
           WriteFile(temporary.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size() && FlushFileBuffers(temporary.get()) &&
           RenameIn(folder.get(), temporary.get(), name_) &&
           (rename_ == Rename::Lazy || FlushFileBuffers(folder.get()));
}

}  // namespace zkbench
