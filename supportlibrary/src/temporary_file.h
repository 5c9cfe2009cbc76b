// The temporary file of a durable replacement: created new (FILE_CREATE) in
// the INI file's folder, as held open for the write, under a name nobody can
// predict, so that no entry planted beforehand (a link, a hard link, a
// folder) is ever followed or reused; deleted through its own handle on
// every path that does not rename it. Once renamed, its handle stays open
// until it goes, so that the file can be flushed under its new name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "file_traits.h"
#include "folder_lock.h"
#include "pinned_folder.h"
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
    int32_t Create(const PinnedFolder& folder, const KeptTraits& kept);

    HANDLE handle() const { return file_.get(); }
    // Renames it over target in folder through its own handle, so that
    // exactly the file written is what replaces target, and no second open
    // is needed. ERROR_SUCCESS or the rename's error; once renamed, it is no
    // longer deleted.
    DWORD RenameOver(const PinnedFolder& folder, std::wstring_view target);

private:
    // What one try at a drawn name came to.
    enum class Creation { Created, NameTaken, Failed };
    struct Attempt {
        Creation outcome;
        int32_t status;  // when Failed
    };
    Attempt CreateAt(const PinnedFolder& folder, std::wstring_view name, const KeptTraits& kept);

    zk::unique_hfile file_;
    bool renamed_ = false;
};

// Whether this write should first look for stale temporary files: about
// one in kStaleSearchOneIn, at random (folder_lock.h says why).
bool IsTimeToRemoveStaleTemporaries();

// Deletes the temporary files that writers killed before their rename left
// in the folder whose lock held holds (none while it holds none): no writer
// of ours is at work there. Only files of exactly our name pattern that are
// our own kind of entry (own_entries.h) are deleted: a planted link, hard
// link, folder or read-only file of that name stays, and so does whatever a
// link leads to.
void RemoveStaleTemporaries(const FolderLock& held);

}  // namespace zksupt
