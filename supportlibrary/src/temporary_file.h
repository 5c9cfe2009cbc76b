// The temporary file of a durable replacement: created new (CREATE_NEW) in
// the INI file's own folder under a name nobody can predict, so that no entry
// planted beforehand (a link, a hard link, a folder) is ever followed or
// reused; deleted on every path that does not rename it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "file_traits.h"
#include "zk/handles.h"

namespace zksupt {

class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Creates it in folder with what the replaced file had (no security
    // descriptor: the folder's default). SM_STATUS_OK, _ACCESS_DENIED,
    // _IO_ERROR.
    int32_t Create(const std::wstring& folder, const KeptTraits& kept);

    HANDLE handle() const { return file_.get(); }
    // Renames it over target through its own handle, so that exactly the
    // file written is what replaces target, and no second open is needed.
    // ERROR_SUCCESS or the rename's error.
    DWORD RenameOver(const std::wstring& target);

private:
    int32_t CreateUnder(const std::wstring& path, const KeptTraits& kept);

    zk::unique_hfile file_;
    std::wstring path_;
    bool renamed_ = false;
};

// Whether this write should first look for stale temporary files. Nothing a
// killed writer leaves tells the next one to look (its lock file goes with
// its process), and a search of the folder costs about as much as creating a
// file under Wine, a quarter of a write: so about one write in sixteen, at
// random, looks.
bool IsTimeToRemoveStaleTemporaries();

// Deletes the temporary files that writers killed before their rename left
// in the folder. The caller holds the folder's write lock, so no writer of
// ours is at work there. Only regular files of exactly our name pattern,
// with one link, are ours: a planted link, hard link, folder or read-only
// file of that name stays.
void RemoveStaleTemporaries(const std::wstring& folder);

}  // namespace zksupt
