// What makes an entry's name survive a power loss: a flush of the folder
// that holds it. A file's flush makes its bytes durable, not its name: on
// POSIX file systems (and so under Wine, where FlushFileBuffers on a folder
// is fsync of the folder) a create, rename or delete is durable only once
// its folder is synced. On Windows a folder handle can be flushed only when
// it was opened with write access (FILE_ADD_FILE or FILE_ADD_SUBDIRECTORY);
// some file systems refuse the request (network shares), and for those the
// flush of the renamed file is what remains (write_path.cpp).
#pragma once

#include <windows.h>

#include <string>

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

}  // namespace zksupt
