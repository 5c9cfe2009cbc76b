// Copies of the tool and of DLLs in a folder of a test's choosing: another
// name (non-ASCII, a look-alike), a DLL missing, or a stand-in in its place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zktest {

// A file beside the test program, and the name its copy takes.
struct FileCopy {
    std::string from;
    std::string as;
};

inline const FileCopy kToolCopy{"zktirnctl.exe", "zktirnctl.exe"};
inline const FileCopy kLibraryCopy{"zktirn64.dll", "zktirn64.dll"};
inline const FileCopy kSupportCopy{"zksupt64.dll", "zksupt64.dll"};

// Creates folder (and what leads to it) and copies the files into it.
void FillFolder(const std::filesystem::path& folder, const std::vector<FileCopy>& files);

}  // namespace zktest
