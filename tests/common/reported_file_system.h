// Makes zksupt64.dll's question of what file system holds a folder
// (GetVolumeInformationByHandleW, through its import table) answer with a
// name the test gives, or fail, while this object lives, and counts the
// questions: so that a test can put the library's writes on a FAT volume
// without one.
#pragma once

#include <windows.h>

#include "iat_patch.h"

namespace zktest {

class ReportedFileSystem {
public:
    // name: what the file system calls itself ("NTFS", "FAT32"); null: the
    // question fails, as where the file system does not say.
    explicit ReportedFileSystem(const wchar_t* name);

    // From now on the answer is this.
    void Report(const wchar_t* name);
    // The questions asked so far about folders, and about anything else.
    int folderQuestions() const;
    int otherQuestions() const;
    void ResetCounts();

private:
    ImportPatch patch_;
};

}  // namespace zktest
