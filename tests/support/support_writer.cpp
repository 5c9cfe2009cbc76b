// support_writer --overwrite PATH TEXT: writes TEXT over the first bytes of
// the existing file PATH in place, as an editor in another process might,
// and exits with 0 on success.
#include <windows.h>

#include <cstdio>
#include <cstring>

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
    std::fprintf(stderr, "usage: support_writer --overwrite PATH TEXT\n");
    return 255;
}
