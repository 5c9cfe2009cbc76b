// How the tool's UTF-8 text reaches a handle: through WriteConsoleW as
// UTF-16 when the handle is a console, as the same bytes otherwise. Wine's
// consoles cannot be read back in a test run, so a file handle plays the
// console: this program's imports of GetConsoleMode and WriteConsoleW are
// pointed at stand-ins that claim it and record what is written to it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "iat_patch.h"
#include "ini_sandbox.h"
#include "standard_stream.h"

namespace {


struct FakeConsole {
    HANDLE handle = nullptr;
    std::wstring shown;
    DWORD mostPerCall = MAXDWORD;   // a console may take less than it is given
    DWORD failWith = ERROR_SUCCESS;
    decltype(&GetConsoleMode) realMode = nullptr;
};
FakeConsole console;

BOOL WINAPI ClaimConsole(HANDLE handle, LPDWORD mode) {
    if (handle != console.handle) return console.realMode(handle, mode);
    *mode = ENABLE_PROCESSED_OUTPUT;
    return TRUE;
}

BOOL WINAPI RecordConsoleWrite(HANDLE handle, const VOID* text, DWORD count, LPDWORD written, LPVOID) {
    if (handle != console.handle || console.failWith != ERROR_SUCCESS) {
        SetLastError(console.failWith != ERROR_SUCCESS ? console.failWith : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const DWORD taken = std::min(count, console.mostPerCall);
    console.shown.append(static_cast<const wchar_t*>(text), taken);
    *written = taken;
    return TRUE;
}

class StandardStream : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = CreateFileW((std::filesystem::path(sandbox_.root()) / "out").c_str(), GENERIC_READ | GENERIC_WRITE,
                            0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
        console = {};
        console.realMode = modePatch_.original<decltype(&GetConsoleMode)>();
    }
    void TearDown() override { CloseHandle(file_); }

    // The bytes written to the file itself.
    std::string FileBytes() const {
        SetFilePointer(file_, 0, nullptr, FILE_BEGIN);
        std::string bytes(4096, '\0');
        DWORD got = 0;
        ReadFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        bytes.resize(got);
        return bytes;
    }

    zktest::IniSandbox sandbox_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    zktest::ImportPatch modePatch_{GetModuleHandleW(nullptr), zktest::kKernel32Dll, "GetConsoleMode", &ClaimConsole};
    zktest::ImportPatch writePatch_{GetModuleHandleW(nullptr), zktest::kKernel32Dll, "WriteConsoleW", &RecordConsoleWrite};
};

// "Ω 日本 é", spelt in UTF-8 bytes and in UTF-16.
const std::string kText = "\xCE\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9\n";
const std::wstring kWideText = L"\u03A9 \u65E5\u672C \u00E9\n";

TEST_F(StandardStream, ConsoleGetsUtf16) {
    console.handle = file_;
    EXPECT_EQ(zktirnctl::WriteText(file_, kText), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(console.shown, kWideText);
    EXPECT_EQ(FileBytes(), "");
}

TEST_F(StandardStream, ConsoleThatTakesLittleAtATimeGetsEverything) {
    console.handle = file_;
    console.mostPerCall = 3;
    std::string text;
    std::wstring wide;
    for (int i = 0; i < 3000; ++i) {
        text += kText;
        wide += kWideText;
    }
    EXPECT_EQ(zktirnctl::WriteText(file_, text), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(console.shown, wide);
}

TEST_F(StandardStream, FileGetsTheUtf8Bytes) {
    EXPECT_EQ(zktirnctl::WriteText(file_, kText), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(FileBytes(), kText);
    EXPECT_EQ(console.shown, L"");
}

TEST_F(StandardStream, FailuresAreReported) {
    console.handle = file_;
    console.failWith = ERROR_BROKEN_PIPE;
    EXPECT_EQ(zktirnctl::WriteText(file_, kText), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    for (HANDLE closed : {HANDLE{nullptr}, INVALID_HANDLE_VALUE}) {
        EXPECT_EQ(zktirnctl::WriteText(closed, kText), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        // Nothing to write is no failure, wherever it would have gone.
        EXPECT_EQ(zktirnctl::WriteText(closed, ""), static_cast<DWORD>(ERROR_SUCCESS));
    }
}

}  // namespace
