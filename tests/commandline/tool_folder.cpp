/*
 * Copies files from the test program's folder into a test's folder; a name already taken there
 * makes copy_file throw.
 */
#include "tool_folder.h"

#include "test_module.h"

namespace zktest {

void FillFolder(const std::filesystem::path& folder, const std::vector<FileCopy>& files) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path source = ProgramFolder();
    for (const auto& f : files) std::filesystem::copy_file(source / f.from, folder / f.as);
}

}  // namespace zktest
