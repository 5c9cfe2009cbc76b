// What a durable replace costs when it is made the way a write that cannot
// be redirected makes it: the folder opened once (with the write access a
// folder's flush needs) and asked its resolved name, the file opened
// relative to it and asked its own (the one way under Wine to tell a Unix
// symbolic link from a file), read, a temporary file created beside it,
// written, flushed and renamed through the folder, and, where the new name
// must survive a power loss, the folder flushed. The library's writes add the
// lock file, the kept security descriptor and the renamed file's flush.
#pragma once

#include <string>

namespace zkbench {

class HeldFolderFloor {
public:
    // Whether the folder is flushed after the rename.
    enum class Rename { Durable, Lazy };

    // folder holds name; temporary is the temporary file's name in it, free
    // between calls.
    HeldFolderFloor(const std::string& folder, const std::string& name, const std::string& temporary, Rename rename);

    // Reads the file, then replaces it with bytes. False when a step fails.
    bool ReadAndReplace(const std::string& bytes);

private:
    std::wstring folder_;
    std::wstring name_;
    std::wstring temporary_;
    Rename rename_;
    std::string read_;  // kept from call to call, as the library keeps its buffer
};

}  // namespace zkbench
