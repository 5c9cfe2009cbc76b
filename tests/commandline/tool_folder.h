// Copies of the tool and of DLLs in a folder of a test's choosing: another
// name (non-ASCII, a look-alike), a DLL missing, or a stand-in in its place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zktest {

// A file beside the test program, and the name its copy takes. Built at
// compile time: the lists of copies that tests build as the program starts
// are not ordered after another header's objects (with lld, they were read
// while still empty).
struct FileCopy {
    const char* from;
    const char* as;
};

inline constexpr FileCopy kToolCopy{"zktirnctl.exe", "zktirnctl.exe"};
inline constexpr FileCopy kLibraryCopy{"zktirn64.dll", "zktirn64.dll"};
inline constexpr FileCopy kSupportCopy{"zksupt64.dll", "zksupt64.dll"};

// Creates folder (and what leads to it) and copies the files into it.
void FillFolder(const std::filesystem::path& folder, const std::vector<FileCopy>& files);

}  // namespace zktest
