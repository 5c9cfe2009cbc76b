/*
 * Writes a whole text to a Windows handle or returns the Win32 error that stopped it. WriteText
 * chooses between the console and byte loops, and both go on until the text is used up or a write
 * fails. Deliver sends the two streams and folds a failure on standard output into the exit code.
 */
#include "standard_stream.h"

#include <algorithm>
#include <string>

#include "exit_codes.h"
#include "system_message.h"
#include "utf8_text.h"

namespace zktirnctl {
namespace {

// Console writes are split: before Windows 8 one write must fit the
// console's 64 KiB shared buffer.
constexpr DWORD kConsoleChunk = 8192;

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

DWORD WriteConsoleText(HANDLE handle, std::string_view utf8) {
    const std::optional<std::wstring> wide = WideFromUtf8(utf8);
    // Nothing has been written yet, so text that does not convert leaves no partial output.
    if (!wide) return ERROR_NO_UNICODE_TRANSLATION;
    for (size_t done = 0; done < wide->size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide->size() - done, kConsoleChunk));
        DWORD written = 0;
        if (!WriteConsoleW(handle, wide->data() + done, chunk, &written, nullptr)) return GetLastError();
        // A write that succeeds with nothing written would otherwise repeat forever.
        if (written == 0) return ERROR_WRITE_FAULT;
        done += written;
    }
    return ERROR_SUCCESS;
}

DWORD WriteBytes(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length: 5 GiB goes as 4294967295 bytes first, then the rest.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), MAXDWORD));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        bytes.remove_prefix(written);
    }
    return ERROR_SUCCESS;
}

}  // namespace

DWORD WriteText(HANDLE handle, std::string_view utf8) {
    // Checked before the handle, so having nothing to print succeeds even without a stream.
    if (utf8.empty()) return ERROR_SUCCESS;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    return IsConsole(handle) ? WriteConsoleText(handle, utf8) : WriteBytes(handle, utf8);
}

int Deliver(int exitCode, std::string_view out, std::string_view err) {
    const DWORD outError = WriteText(GetStdHandle(STD_OUTPUT_HANDLE), out);
    const HANDLE errHandle = GetStdHandle(STD_ERROR_HANDLE);
    WriteText(errHandle, err);
    if (outError == ERROR_SUCCESS) return exitCode;
    WriteText(errHandle, "zktirnctl: cannot write standard output: " + SystemMessage(outError) + "\n");
    // A run that had already failed keeps its own code.
    return exitCode == kExitSuccess ? kExitStatusFailure : exitCode;
}

}  // namespace zktirnctl
