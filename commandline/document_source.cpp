#include "document_source.h"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace zktirnctl {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using unique_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::string ErrorText(DWORD code) { return "error " + std::to_string(code); }

// Until the end of the input; a pipe whose writer has gone ends the input
// as end of file does.
DocumentText ReadAll(HANDLE handle) {
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) break;
            return {std::nullopt, "cannot read it: " + ErrorText(error)};
        }
        if (got == 0) break;
        bytes.append(chunk, got);
        if (bytes.size() > kMaxDocumentBytes)
            return {std::nullopt, "it is larger than " + std::to_string(kMaxDocumentBytes) + " bytes"};
    }
    return {std::move(bytes), {}};
}

std::optional<std::wstring> Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int size = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), n);
    return wide;
}

}  // namespace

std::string DocumentLabel(const std::string& name) { return name == kStandardInput ? "standard input" : name; }

DocumentText ReadDocument(const std::string& name) {
    if (name == kStandardInput) return ReadAll(GetStdHandle(STD_INPUT_HANDLE));
    const std::optional<std::wstring> path = Wide(name);
    if (!path) return {std::nullopt, "the path is not UTF-8"};
    HANDLE opened = CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return {std::nullopt, "cannot open it: " + ErrorText(GetLastError())};
    const unique_handle file(opened);
    return ReadAll(file.get());
}

}  // namespace zktirnctl
