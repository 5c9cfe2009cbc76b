/*
 * Links zktirn64.dll and zksupt64.dll through their MSVC import libraries,
 * without any C runtime, and calls them. Prints one line per call and exits
 * with 0 when every answer is the expected one.
 */
#include <stddef.h>
#include <stdint.h>

#include "zksupt.h"
#include "zktirn.h"

typedef void* HANDLE;
#define STD_OUTPUT_HANDLE ((unsigned long)-11)
__declspec(dllimport) HANDLE __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(HANDLE file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

/* Every export, so that the link fails if the import library lacks one
 * (volatile: the table must stay in the program, unused as it is). */
static const void* volatile const kExports[] = {
    (const void*)TIRNDisableSNMP,        (const void*)TIRNDisableSNMPSets,
    (const void*)TIRNEnableSNMP,         (const void*)TIRNEnableSNMPSets,
    (const void*)TIRNGetSNMPSetsStatus,  (const void*)TIRNGetSNMPStatus,
    (const void*)TIRNSecGetUserAccessPrivLevel, (const void*)TIRNSecGetUserGroupPrivLevel,
    (const void*)TIRNSecSetUserAccessPrivLevel, (const void*)TIRNSecSetUserGroupPrivLevel,
};

static void Write(const char* text) {
    size_t length = 0;
    unsigned long written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (unsigned long)length, &written, NULL);
}

static void WriteNumber(int32_t value) {
    char digits[16];
    size_t at = sizeof digits;
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    digits[--at] = '\0';
    do {
        digits[--at] = (char)('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    if (value < 0) digits[--at] = '-';
    Write(digits + at);
}

/* Prints "what = value" and says whether value is the expected one. */
static int Check(const char* what, int32_t value, int32_t expected) {
    Write(what);
    Write(" = ");
    WriteNumber(value);
    Write("\n");
    return value == expected;
}

void start(void) {
    int ok = 1;
    size_t i;
    void* block;
    for (i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) ok &= kExports[i] != NULL;

    /* Refused before any registry key or file is touched, so the answers do
     * not depend on the machine: proof that the calls reached the library. */
    ok &= Check("TIRNGetSNMPSetsStatus(1, NULL)", TIRNGetSNMPSetsStatus(1, NULL),
                ZKTIRN_STATUS_INVALID_PARAMETER);
    ok &= Check("TIRNSecGetUserAccessPrivLevel(NULL)", TIRNSecGetUserAccessPrivLevel(NULL),
                ZKTIRN_STATUS_INVALID_PARAMETER);

    block = SMAllocMem(16);
    ok &= Check("SMAllocMem(16) zero-filled", block != NULL && ((const unsigned char*)block)[15] == 0, 1);
    SMFreeMem(block);

    Write(ok ? "all answers as expected\n" : "an answer was wrong\n");
    ExitProcess(ok ? 0u : 1u);
}
