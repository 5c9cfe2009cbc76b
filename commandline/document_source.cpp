#include "document_source.h"

#include <windows.h>

#include "system_message.h"
#include "utf8_text.h"
#include "zk/handles.h"

namespace zktirnctl {
namespace {

// Until the end of the input; a pipe whose writer has gone ends the input
// as end of file does. An error before the first byte is no input.
DocumentText ReadAll(HANDLE handle) {
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) break;
            return {std::nullopt, "cannot read it: " + SystemMessage(error), bytes.empty()};
        }
        if (got == 0) break;
        bytes.append(chunk, got);
        if (bytes.size() > kMaxDocumentBytes)
            return {std::nullopt, "it is larger than " + std::to_string(kMaxDocumentBytes) + " bytes"};
    }
    return {std::move(bytes), {}};
}

}  // namespace

std::string DocumentLabel(const std::string& name) {
    return name == kStandardInput ? "standard input" : Printable(name);
}

// A process started without standard input has no handle (null), or one
// that every read refuses (under Wine, error 1 after "<&-").
DocumentText ReadStandardInput() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return {std::nullopt, "it is not open", true};
    return ReadAll(input);
}

DocumentText ReadDocument(const std::string& name) {
    if (name == kStandardInput) return ReadStandardInput();
    const std::optional<std::wstring> path = WideFromUtf8(name);
    if (!path) return {std::nullopt, "the path is not UTF-8"};
    HANDLE opened = CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return {std::nullopt, "cannot open it: " + SystemMessage(GetLastError())};
    const zk::unique_hfile file(opened);
    DocumentText text = ReadAll(file.get());
    text.noInput = false;  // a file that was named is a document asked for, even one that cannot be read
    return text;
}

}  // namespace zktirnctl
