// Records what zksupt64.dll does to the file system under one root folder,
// by patching its import table, while every call still happens for real:
// the folder opens and creations (CreateFileW, CreateDirectoryW), the
// handle-relative opens and creations (NtCreateFile), writes with their
// bytes and offsets (WriteFile), flushes of files and folders
// (FlushFileBuffers), renames and deletions (NtSetInformationFile,
// SetFileInformationByHandle, FILE_DELETE_ON_CLOSE and the CloseHandle that
// carries it out). Handles are mapped to the entries they were opened on, so
// that each operation names the file or folder it acts on. A call that
// changes the file system in a way the log cannot say (an overwrite, a
// create by path) is noted, and the test that reads the log fails on it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "iat_patch.h"
#include "operation_log.h"

namespace zkpl {

class Recorder {
public:
    // root: the full path of log's node 0, whose entries at the start are
    // log's initial ones. One recorder at a time.
    Recorder(HMODULE library, const std::wstring& root, Log& log);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder();

    // The workload's mark: the write just made returned status.
    void Returned(int32_t status);
    // What the library did that the log cannot express; empty when nothing.
    std::vector<std::string> Unmodelled() const;

private:
    std::vector<std::unique_ptr<zktest::ImportPatch>> patches_;
};

}  // namespace zkpl
