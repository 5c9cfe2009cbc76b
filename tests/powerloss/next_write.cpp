#include "next_write.h"

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "file_bytes.h"
#include "ini_sandbox.h"
#include "ini_document.h"
#include "stale_search.h"
#include "visible_text.h"
#include "zksupt.h"

namespace zkpl {
namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

bool LayOut(const DiskState& state, const std::string& root) {
    if (!CreateDirectoryA(root.c_str(), nullptr)) return false;
    for (const DiskEntry& e : state) {
        const std::string path = root + "\\" + Narrow(e.path);
        if (e.folder) {
            if (!CreateDirectoryA(path.c_str(), nullptr)) return false;
            continue;
        }
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        const bool ok = e.bytes.empty() ||
                        (WriteFile(file, e.bytes.data(), static_cast<DWORD>(e.bytes.size()), &written, nullptr) &&
                         written == e.bytes.size());
        CloseHandle(file);
        if (!ok) return false;
    }
    return true;
}

std::string Check(const DiskState& state, const std::string& root, const NextWrite& write) {
    if (!LayOut(state, root)) return "the state could not be laid out: " + std::to_string(GetLastError());
    std::string before;
    for (const DiskEntry& e : state)
        if (e.path == write.ini) before = e.bytes;
    const std::string path = root + "\\" + Narrow(write.ini);
    int32_t status = -1;
    {
        const zktest::StaleSearchOnEveryWrite staleSearch;
        status = SMWriteINIPathFileValue(write.section, write.key, SM_INI_TYPE_TEXT, write.value,
                                         static_cast<int32_t>(std::strlen(write.value) + 1), path.c_str(),
                                         SM_INI_PROFILE_QUOTES);
    }
    if (status != SM_STATUS_OK) return "the next write returned " + std::to_string(status);
    std::string expected;
    if (zkini::SetValue(before, write.section, write.key, write.value, zkini::ValueStyle::ProfileQuotes, expected) !=
        zkini::EditResult::Changed)
        return "the next write's edit cannot be made on the state's file";
    const std::optional<std::string> after = zktest::FileBytes(path);
    if (after != expected)
        return "the next write left " + (after ? zktest::Show(*after) : std::string("no file")) + ", not " +
               zktest::Show(expected);
    const std::string folder = path.substr(0, path.find_last_of('\\'));
    const std::string name = path.substr(folder.size() + 1);
    if (const std::string left = zktest::ListingOf(folder); left != name + "\n")
        return "the next write left beside the INI file: " + left;
    return {};
}

}  // namespace

std::string CheckNextWrite(const DiskState& state, const std::string& root, const NextWrite& write) {
    const std::string outcome = Check(state, root, write);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return outcome;
}

}  // namespace zkpl
