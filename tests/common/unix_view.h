// The Unix side of the Wine prefix the tests run in: the same file under
// the Z: drive (Wine maps Z: to /), and symbolic links, which Wine 8 cannot
// create from a Windows program (CreateSymbolicLinkW succeeds and does
// nothing) but a Unix program started from one can.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zktest {

// The Unix path of a Windows path, or nothing when not running under Wine.
std::optional<std::string> UnixPathOf(const std::string& windowsPath);

// The same file spelled through the Z: drive: Z:\home\...\drive_c\...
std::optional<std::string> ZDriveSpellingOf(const std::string& windowsPath);

// Makes link a symbolic link to target (both Windows paths) with the Unix
// ln; true once the link is there, false when something stood at its name
// already. A link to nothing cannot be seen arrive from here: link to a
// file and delete the file afterwards for one. A link to itself can.
bool PlantSymbolicLink(const std::string& link, const std::string& target);

// Whether anything stands at the name, also a link that leads nowhere,
// which no open, attribute query or folder listing under Wine shows. A name
// that is free is taken for a moment by a file that is deleted at once.
bool EntryExists(const std::string& path);

// Removes the entry itself with the Unix rm: a link, never what it leads to
// (deleting a link from Windows deletes its target under Wine), or a folder
// with what it holds, also names that Windows calls cannot reach ("ini "
// made through \\?\). True once nothing stands at the name.
bool RemoveEntryItself(const std::string& path);

// Renames the entry itself (a link, not what it leads to) with the Unix mv,
// to a name that may differ only in case from an entry beside it: Windows
// calls under Wine take such a name for the entry already there (creating
// A.INI beside a.ini rewrites a.ini). True once the old name is free.
bool RenameEntryItself(const std::string& from, const std::string& to);

// Starts a Unix program (a Windows path to it, such as Z:\\usr\\bin\\python3)
// and returns at once: its process handle may end before its work is done
// under Wine, so the caller waits for what it does.
bool StartUnixProgram(const std::wstring& program, const std::vector<std::wstring>& args);

}  // namespace zktest
