// The native file calls zksupt64.dll imports from ntdll.dll, as function
// pointer types, for tests that patch them (iat_patch.h).
#pragma once

#include <windows.h>
#include <winternl.h>

namespace zktest {

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtSetInformationFileFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);

}  // namespace zktest
