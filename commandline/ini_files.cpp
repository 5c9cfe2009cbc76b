#include "ini_files.h"

#include <memory>

#include "utf8_text.h"

namespace zktirnctl {
namespace {

// Where zktirn64.dll's INI files live, as it asks zksupt64.dll for them.
constexpr char kIniExtension[] = "ini";

// A block of zksupt64.dll's, released through its own free function.
struct SupportBlockDeleter {
    decltype(&SMFreeMem) free;
    void operator()(char* block) const noexcept { free(block); }
};
using SupportText = std::unique_ptr<char, SupportBlockDeleter>;

}  // namespace

bool ConcernsAFile(int32_t status) {
    switch (status) {
        case SM_STATUS_NO_FILE:
        case SM_STATUS_IO_ERROR:
        case SM_STATUS_LOCK_TIMEOUT:
        case SM_STATUS_MALFORMED:
        case SM_STATUS_ACCESS_DENIED:
        case SM_STATUS_NOT_A_FILE:
            return true;
        default:
            return false;
    }
}

bool CanComeFromARead(int32_t status) { return ConcernsAFile(status) && status != SM_STATUS_NO_FILE; }

IniFileName NameIniFile(std::string_view name, const Exports& e) {
    IniFileName file{std::string(name), std::nullopt};
    if (e.makeIniPath == nullptr || e.freeSupportMemory == nullptr) return file;
    const SupportText path(e.makeIniPath(SM_PRODUCT_AGENT, SM_PATH_TYPE_DATA, kIniExtension, file.name.c_str()),
                           SupportBlockDeleter{e.freeSupportMemory});
    if (path) file.path = Utf8ForDisplayFromAnsi(path.get());
    return file;
}

std::string InWords(const IniFileName& file) { return file.path ? file.name + " (" + *file.path + ")" : file.name; }

Json ToJson(const IniFileName& file) {
    return {{"name", file.name}, {"path", file.path ? Json(*file.path) : Json(nullptr)}};
}

}  // namespace zktirnctl
