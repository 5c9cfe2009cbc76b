// What makes an entry's name survive a power loss: a flush of the folder
// that holds it. A file's flush makes its bytes durable, not its name: on
// POSIX file systems (and so under Wine, where FlushFileBuffers on a folder
// is fsync of the folder) a create, rename or delete is durable only once
// its folder is synced. On Windows a folder handle can be flushed only when
// it was opened with write access (FILE_ADD_FILE or FILE_ADD_SUBDIRECTORY).
// Some file systems refuse the request (network shares), and the FAT family
// takes it and writes nothing; on those the flush of the renamed file is
// what makes its name durable (write_path.cpp).
#pragma once

#include <windows.h>

#include <string>
#include <unordered_map>

#include "slim_lock.h"
#include "zk/handles.h"

namespace zksupt {

// Opens a folder by path with access that includes writing (which its flush
// needs), with every kind of sharing, retrying briefly while a handle that
// does not share writing holds it: CreateDirectoryW holds the folder it
// creates so for a moment, and another writer may be creating this one.
// flags as CreateFileW takes them. On failure GetLastError() tells why.
zk::unique_hfile OpenFolderForWriting(const std::wstring& path, ACCESS_MASK access, DWORD flags);

// Flushes an open folder. ERROR_SUCCESS or the flush's error.
DWORD FlushFolder(HANDLE folder);

// Whether a folder flush failed because the file system does not flush
// folders (the request, not the medium, was refused): the write is then as
// durable as that file system makes it, and still succeeds. Any other error
// (the device failed, the share is gone, the disk is full) is a real failure.
bool IsFolderFlushRefused(DWORD error);

// What a folder's flush does on the file system that holds the folder.
enum class FolderFlush {
    Writes,   // writes the folder's entries, or forces the log past them
    Hollow,   // succeeds and writes nothing: FAT, FAT32, exFAT
    Unknown,  // the file system did not say what it is
};

// Asks the file system of an open folder its name, and so what a flush of
// the folder does there. FAT's driver, as Microsoft publishes it among its
// driver samples (fastfat, flush.c), answers a folder's flush with success
// and writes nothing but at the volume's root, while a file's flush writes
// the file's entry and the entries of every folder above it; exFAT's is
// taken to do the same.
FolderFlush FolderFlushOf(HANDLE folder);

// FolderFlushOf's answers, by the folder's resolved name (EntryFacts::name),
// so that a process asks the file system of each folder once: under Wine the
// question goes to its mount manager, another process, and asked on every
// write it took the bench's write rows from 1.16 to 1.76 of their floor. An
// answer the file system did not give is not kept. A volume formatted anew
// under the same name while the process runs keeps its folders' answers.
class FolderFlushMemo {
public:
    FolderFlush Of(HANDLE folder, const std::wstring& resolvedName);

private:
    SlimLock lock_;
    std::unordered_map<std::wstring, FolderFlush> known_ ZK_GUARDED_BY(lock_);
};

}  // namespace zksupt
