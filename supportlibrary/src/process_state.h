// What the library keeps for the whole process, and the calls that go
// through it: its one read cache (read_cache.h), the forms of the paths read
// (path_forms_memo.h), the shelf of buffers that reads and writes read files
// into (buffer_shelf.h), what its readers know of folder locks
// (folder_lock.h), and what its writes know of their folders' file systems
// (folder_flush.h).
#pragma once

#include <cstdint>
#include <string>

#include "folder_flush.h"
#include "read_cache.h"

namespace zksupt {

// The file at the caller's ANSI path as it is now (ReadCache::Read).
// SM_STATUS_BAD_ARGUMENT when the path does not convert (see FullWidePath),
// else statuses as for ReadWholeFile.
int32_t ReadThroughCache(const char* ansiPath, FileSnapshot& out);

// Drops the file's entry: after this process writes it.
void ForgetCachedFile(const std::wstring& fullPath);

// A buffer for the bytes a write reads afresh: one that an earlier read or
// write handed back where there is one, else an empty one. Hand it back with
// KeepWriteBuffer when the write is done.
std::string TakeWriteBuffer();
void KeepWriteBuffer(std::string bytes) noexcept;

// What a flush of the open folder does (FolderFlushOf), asked once for each
// folder in the process (FolderFlushMemo); resolvedName as PinnedFolder has
// it.
FolderFlush FolderFlushIn(HANDLE folder, const std::wstring& resolvedName);

}  // namespace zksupt
