// The folders the library creates for the data root and its INI folder.
#pragma once

#include <cstdint>
#include <string>

namespace zksupt {

// Creates the folder and every missing folder above it, each with a
// protected DACL: SYSTEM and Administrators full control, Users read and
// execute. A new folder under %ProgramData% would otherwise inherit the
// right of every user to create files in it, and whoever came first could
// plant entries, hold the lock or write a file that grants permissions.
// Folders that exist are used as they are. Every missing folder is checked
// before the first is created, so a path that cannot be made (a device
// name on the way, such as C:\zk\COM1) creates nothing. Each folder
// created is made durable in its parent before this returns. SM_STATUS_OK,
// _NO_FILE, _ACCESS_DENIED, _IO_ERROR (a parent's flush failed; the folders
// are there).
int32_t EnsureFolder(const std::wstring& folder);

}  // namespace zksupt
