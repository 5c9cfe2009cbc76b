// support_writer PATH SECTION PREFIX COUNT: writes PREFIX0=0 ... to
// PREFIX<COUNT-1>=<COUNT-1> in SECTION of PATH, one call each, and exits
// with the number of writes that failed.
// support_writer --overwrite PATH TEXT: writes TEXT over the first bytes of
// the existing file PATH in place, as an editor in another process might,
// and exits with 0 on success.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zksupt.h"

namespace {

int Overwrite(const char* path, const char* text) {
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::strlen(text));
    const BOOL ok = WriteFile(file, text, size, &written, nullptr) && written == size;
    return CloseHandle(file) && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--overwrite") == 0) return Overwrite(argv[2], argv[3]);
    if (argc != 5) {
        std::fprintf(stderr, "usage: support_writer PATH SECTION PREFIX COUNT | --overwrite PATH TEXT\n");
        return 255;
    }
    const int count = std::atoi(argv[4]);
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const std::string key = argv[3] + std::to_string(i);
        const std::string value = std::to_string(i);
        const int32_t status = SMWriteINIPathFileValue(argv[2], key.c_str(), SM_INI_TYPE_TEXT, value.c_str(),
                                                       static_cast<int32_t>(value.size() + 1), argv[1],
                                                       SM_INI_PROFILE_QUOTES);
        if (status != SM_STATUS_OK) {
            std::fprintf(stderr, "write %s: %d\n", key.c_str(), static_cast<int>(status));
            ++failed;
        }
    }
    return failed;
}
