#include "write_path.h"

#include <windows.h>

#include <array>
#include <span>
#include <utility>

#include "back_off.h"
#include "file_io.h"
#include "folder_creation.h"
#include "folder_flush.h"
#include "folder_lock.h"
#include "ini_document.h"
#include "own_entries.h"
#include "pinned_folder.h"
#include "process_state.h"
#include "status_map.h"
#include "temporary_file.h"
#include "wide_path.h"
#include "zksupt.h"

namespace zksupt {
namespace {


// The bytes of the file a write reads, in a buffer that the process's read
// cache lends for the length of the write, so that one write after another
// reuses its memory (under Wine fresh memory for a large file costs about as
// much as reading it) and no thread keeps anything once the call returns.
class ReadBuffer {
public:
    ReadBuffer() : bytes_(TakeWriteBuffer()) {}
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    ~ReadBuffer() { KeepWriteBuffer(std::move(bytes_)); }
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
};

// The folder the write works in, opened once; a missing one is created
// where the write will need it. noFolder: none, and none needed.
int32_t PinFolder(const WriteRequest& w, const std::wstring& folder, PinnedFolder& pinned, bool& noFolder) {
    const int32_t status = pinned.Open(folder);
    if (status != SM_STATUS_NO_FILE) return status;
    // No folder, so no file: removing from it changes nothing.
    if (w.remove) {
        noFolder = true;
        return SM_STATUS_OK;
    }
    if (const int32_t created = EnsureFolder(folder); created != SM_STATUS_OK) return created;
    return pinned.Open(folder);
}

// The file as the edit leaves it: the bytes read with a splice, or whole.
class EditedFile {
public:
    zkini::EditResult Apply(const WriteRequest& w, std::string_view read) {
        read_ = read;
        if (w.remove) {
            spliced_ = false;
            return zkini::RemoveKey(read, w.section, w.key, whole_);
        }
        spliced_ = true;
        return zkini::SetValue(read, w.section, w.key, w.text, w.style, splice_);
    }

    // The new file's bytes, one piece after the other.
    std::array<std::string_view, 3> Pieces() const {
        if (!spliced_) return {whole_, {}, {}};
        return {read_.substr(0, splice_.begin), splice_.inserted, read_.substr(splice_.end)};
    }

private:
    std::string_view read_;
    bool spliced_ = false;
    zkini::Splice splice_;
    std::string whole_;
};

int32_t StatusOfEdit(zkini::EditResult result) {
    switch (result) {
    case zkini::EditResult::Changed:
    case zkini::EditResult::Unchanged:
        return SM_STATUS_OK;
    case zkini::EditResult::NotText:
        return SM_STATUS_MALFORMED;
    case zkini::EditResult::EmptyName:
        return SM_STATUS_BAD_ARGUMENT;
    default:
        return SM_STATUS_REFUSED;
    }
}

bool IsReadOnlyIn(const PinnedFolder& folder, std::wstring_view name) {
    zk::unique_hfile file;
    FILE_BASIC_INFO info{};
    return folder.Open(name, kLookAtEntry, file) == ERROR_SUCCESS &&
           GetFileInformationByHandleEx(file.get(), FileBasicInfo, &info, sizeof info) &&
           (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// After the rename: the new name made durable, so that a power loss cannot
// bring the old file back once the write has returned 0. The folder's flush
// is what a POSIX file system (and so Wine) needs, and on NTFS it forces the
// log past the rename. Where the file system refuses it (a network share),
// or takes it and writes nothing (the FAT family), the renamed file's own
// flush is what makes the name durable: on FAT it writes the file's entry
// and the folders above, on NTFS it forces the log past the file's last
// change, which the rename is. Where the file system does not say what it
// is, both are flushed. A refusal is no failure: the write is then as
// durable as the file system makes it. The file already has its new bytes,
// whatever this returns.
int32_t MakeRenameDurable(const PinnedFolder& folder, HANDLE renamed) {
    const FolderFlush kind = FolderFlushIn(folder.handle(), folder.resolvedName());
    bool fileToo = kind != FolderFlush::Writes;
    if (kind != FolderFlush::Hollow) {
        const DWORD folderError = folder.Flush();
        if (folderError != ERROR_SUCCESS) {
            if (!IsFolderFlushRefused(folderError)) return SM_STATUS_IO_ERROR;
            fileToo = true;
        }
    }
    if (!fileToo) return SM_STATUS_OK;
    return FlushFileBuffers(renamed) ? SM_STATUS_OK : SM_STATUS_IO_ERROR;
}

// Replaces the file with the pieces so that a reader, or a crash, sees the
// old file or the new one: a temporary file beside it, created with what
// the file had (kept), is written, flushed, renamed over it, and the rename
// made durable, all in the folder that lock holds. On a failure before the
// rename the temporary file is gone and the file is as it was. Stale
// temporary files of killed writers are removed first, now and then.
int32_t ReplaceDurably(const FolderLock& lock, std::wstring_view name, std::span<const std::string_view> pieces,
                       const KeptTraits& kept) {
    const PinnedFolder& folder = *lock.folder();
    if (IsTimeToRemoveStaleTemporaries()) RemoveStaleTemporaries(lock);
    TemporaryFile temporary;
    if (const int32_t status = temporary.Create(folder, kept); status != SM_STATUS_OK) return status;
    for (const std::string_view piece : pieces) {
        if (!WriteAll(temporary.handle(), piece)) return StatusOfFailedStep(GetLastError());
    }
    if (!FlushFileBuffers(temporary.handle())) return StatusOfFailedStep(GetLastError());
    // A file made read-only meanwhile refuses with access denied for good.
    const auto heldByOthers = [&](DWORD error) {
        return IsRenameConflict(error) && !(error == ERROR_ACCESS_DENIED && IsReadOnlyIn(folder, name));
    };
    const DWORD renameError = WithBackOff([&] { return temporary.RenameOver(folder, name); }, heldByOthers);
    // Retries that ran out against other processes' handles are a wait that
    // took too long, not a refusal: the caller may try again later.
    if (renameError != ERROR_SUCCESS)
        return heldByOthers(renameError) ? SM_STATUS_LOCK_TIMEOUT : StatusFromError(renameError);
    return MakeRenameDurable(folder, temporary.handle());
}

}  // namespace

// Read, edit and replace under the folder's write lock, so that concurrent
// writers each see the other's result. The read is always afresh: an edit
// spliced into cached bytes could undo another process's write.
int32_t WriteUnderLock(const WriteRequest& w, const std::wstring& fullPath) {
    const std::wstring folderPath = ParentFolder(fullPath);
    const std::wstring_view name = LeafName(fullPath);

    PinnedFolder folder;
    bool noFolder = false;
    if (const int32_t status = PinFolder(w, folderPath, folder, noFolder);
        status != SM_STATUS_OK || noFolder)
        return status;
    FolderLock lock;
    if (const int32_t status = lock.Acquire(folder); status != SM_STATUS_OK) return status;

    ReadBuffer buffer;
    std::string& bytes = buffer.bytes();
    ReadTraits traits;
    const int32_t readStatus = ReadFileIn(folder, name, bytes, traits);
    if (readStatus == SM_STATUS_NO_FILE) bytes.clear();
    else if (readStatus != SM_STATUS_OK) return readStatus;

    EditedFile edited;
    const zkini::EditResult result = edited.Apply(w, bytes);
    if (result != zkini::EditResult::Changed) return StatusOfEdit(result);
    if (traits.readOnly) return SM_STATUS_ACCESS_DENIED;
    const auto pieces = edited.Pieces();
    return ReplaceDurably(lock, name, pieces, traits.kept);
}

}  // namespace zksupt
