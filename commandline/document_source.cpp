#include "document_source.h"

#include <windows.h>

#include "system_message.h"
#include "utf8_text.h"
#include "zk/handles.h"

namespace zktirnctl {
namespace {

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
            return {std::nullopt, "cannot read it: " + SystemMessage(error)};
        }
        if (got == 0) break;
        bytes.append(chunk, got);
        if (bytes.size() > kMaxDocumentBytes)
            return {std::nullopt, "it is larger than " + std::to_string(kMaxDocumentBytes) + " bytes"};
    }
    return {std::move(bytes), {}};
}

}  // namespace

std::string DocumentLabel(const std::string& name) { return name == kStandardInput ? "standard input" : name; }

DocumentText ReadDocument(const std::string& name) {
    if (name == kStandardInput) return ReadAll(GetStdHandle(STD_INPUT_HANDLE));
    const std::optional<std::wstring> path = WideFromUtf8(name);
    if (!path) return {std::nullopt, "the path is not UTF-8"};
    HANDLE opened = CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return {std::nullopt, "cannot open it: " + SystemMessage(GetLastError())};
    const zk::unique_hfile file(opened);
    return ReadAll(file.get());
}

}  // namespace zktirnctl
