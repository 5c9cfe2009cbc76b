#include "file_stamp.h"

#include <winternl.h>

#include <climits>

// ntdll's, documented for drivers as ZwQueryFullAttributesFile: the one
// call that reports a file's change time without opening it.
extern "C" NTSTATUS NTAPI NtQueryFullAttributesFile(POBJECT_ATTRIBUTES attributes,
                                                    PFILE_NETWORK_OPEN_INFORMATION information);

namespace zksupt {
namespace {

ULONGLONG Ticks(FILETIME t) { return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime; }
ULONGLONG Ticks(LARGE_INTEGER t) { return static_cast<ULONGLONG>(t.QuadPart); }

bool IsWithinWindowOfNow(ULONGLONG time) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG at = Ticks(now);
    const ULONGLONG apart = at > time ? at - time : time - at;
    return apart < kFreshWindow;
}

}  // namespace

std::optional<Stamp> StampOf(const std::wstring& ntPath, EntryKind kind) {
    const std::size_t bytes = ntPath.size() * sizeof(wchar_t);
    if (bytes > USHRT_MAX) return std::nullopt;
    // The call only reads the name.
    UNICODE_STRING name{static_cast<USHORT>(bytes), static_cast<USHORT>(bytes), const_cast<PWSTR>(ntPath.data())};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    FILE_NETWORK_OPEN_INFORMATION data{};
    if (!NT_SUCCESS(NtQueryFullAttributesFile(&attributes, &data))) return std::nullopt;
    const bool folder = (data.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder != (kind == EntryKind::Folder)) return std::nullopt;
    return Stamp{Ticks(data.EndOfFile), Ticks(data.LastWriteTime), Ticks(data.CreationTime), Ticks(data.ChangeTime)};
}

bool IsFresh(const Stamp& stamp) { return IsWithinWindowOfNow(stamp.lastWrite) || IsWithinWindowOfNow(stamp.change); }

}  // namespace zksupt
