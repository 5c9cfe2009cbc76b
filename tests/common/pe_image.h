// Reads the export and import tables of a PE file from disk, without loading
// it, so that a test sees exactly what the linker wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zktest {

struct PeExport {
    std::string name;  // empty for an export by ordinal only
    uint32_t ordinal;
    bool isData;       // the address lies in a section that holds no code
};

struct PeImage {
    std::vector<PeExport> exports;
    std::string exportDllName;                 // the name in the export directory
    std::vector<std::string> importedDlls;     // as written in the import table
    bool ok = false;
    std::string error;
};

PeImage ReadPeImage(const std::string& path);

}  // namespace zktest
