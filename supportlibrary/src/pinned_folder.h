// An INI folder held open for the length of one write, so that the lock,
// the read, the temporary file and the rename all happen in the folder that
// was opened, whatever its path leads to meanwhile: a folder swapped for a
// link or a junction, or a folder above it moved, cannot send half a write
// elsewhere. Every name is relative to the handle (NtCreateFile with
// RootDirectory, NtSetInformationFile with FileRenameInformation).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zk/handles.h"

namespace zksupt {

// What the system tells of an open entry.
struct EntryFacts {
    DWORD attributes = 0;
    ULONG links = 0;
    ULONGLONG size = 0;
    // The name the system resolved the entry to, with its volume: the
    // object name (\Device\HarddiskVolume1\folder\file on Windows,
    // \??\C:\folder\file under Wine, where a Unix symbolic link opens as
    // what it leads to and this is the target's, in its case on disk). The
    // name from the volume's root alone (FileNameInformation) is the same
    // for \tmp\x on C: and on Z: under Wine.
    std::wstring name;
};

// Attributes, links and size from the handle (under Wine answered in the
// process, about 1 us each), the name from NtQueryObject (one round trip,
// as FileAllInformation's name was). GetFinalPathNameByHandleW would name
// the entry too, but under Wine it fails beyond MAX_PATH. False when the
// system gives none.
bool QueryEntry(HANDLE entry, EntryFacts& out);

// How an entry in the folder is opened or created, as NtCreateFile takes it.
struct EntryRequest {
    ACCESS_MASK access = 0;
    ULONG share = 0;
    ULONG disposition = 0;  // FILE_OPEN, FILE_CREATE
    ULONG options = 0;      // FILE_SYNCHRONOUS_IO_NONALERT is always added
    ULONG attributes = FILE_ATTRIBUTE_NORMAL;
    PSECURITY_DESCRIPTOR security = nullptr;
};

class PinnedFolder {
public:
    // Opens the folder itself, never what a reparse point at its path leads
    // to, with the access a writer needs: to list it, to create entries in
    // it and to flush it. SM_STATUS_OK; _NO_FILE: no such folder;
    // _ACCESS_DENIED; _IO_ERROR: a reparse point (symbolic link, junction,
    // mount point), under Wine a Unix symbolic link, or a file. Links further
    // up the path are followed, as Windows follows them.
    int32_t Open(const std::wstring& folder);

    HANDLE handle() const { return folder_.get(); }
    // The folder's name as the system resolved it (EntryFacts::name).
    const std::wstring& resolvedName() const { return resolvedName_; }

    // Opens or creates name in the folder. ERROR_SUCCESS or the Windows
    // error the native status stands for.
    DWORD Open(std::wstring_view name, const EntryRequest& request, zk::unique_hfile& out) const;

    // Renames file to name in the folder, replacing what is there.
    DWORD RenameInto(HANDLE file, std::wstring_view name) const;

    // Makes what was created, renamed and deleted in the folder durable
    // (folder_flush.h). ERROR_SUCCESS or the flush's error.
    DWORD Flush() const;

    // Whether an entry opened by name in the folder, as its facts tell, is
    // the entry of that name itself. Opening a link to a file normally
    // reaches the file, and under Wine even FILE_OPEN_REPARSE_POINT cannot
    // open a Unix symbolic link itself; but the name the system resolved is
    // where the file really is, so a link's target shows as another volume,
    // another folder or another name. Names compare exactly: under Wine the
    // file system tells case (ini\b.ini can lead to ini\B.INI, or to
    // INI\b.ini beside it) and says nothing of it (no
    // FILE_CASE_SENSITIVE_SEARCH, no FileCaseSensitiveInformation), and on
    // Windows the resolved name is spelled as it was opened. Where it is
    // not the name asked for (another case or a short name, which the
    // system matched), the entry must be the folder's only entry that the
    // name can match, listed under the name resolved.
    bool IsEntryNamed(const EntryFacts& entry, std::wstring_view name) const;

    // Calls visit(name) for each entry of the folder, as the handle lists it.
    template <typename Visit>
    void ForEachName(Visit visit) const;

private:
    bool StandsAtItsPath() const;
    zk::unique_hfile folder_;
    std::wstring path_;          // as the caller spelled it
    std::wstring resolvedName_;  // as the system resolved it (EntryFacts::name)
};

// One chunk of what an open folder lists, from its start when restart.
bool ListChunk(HANDLE folder, bool restart, std::vector<unsigned char>& buffer);

// Calls visit(entry) for each entry that an open folder lists, as
// FILE_ID_BOTH_DIR_INFO: a link under its own name, not its target's.
template <typename Visit>
void ForEachListed(HANDLE folder, Visit visit) {
    std::vector<unsigned char> buffer;
    for (bool restart = true; ListChunk(folder, restart, buffer); restart = false) {
        const unsigned char* bytes = buffer.data();
        for (;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
            visit(*entry);
            if (entry->NextEntryOffset == 0) break;
            bytes += entry->NextEntryOffset;
        }
    }
}

template <typename Visit>
void PinnedFolder::ForEachName(Visit visit) const {
    ForEachListed(folder_.get(), [&](const FILE_ID_BOTH_DIR_INFO& entry) {
        visit(std::wstring_view(entry.FileName, entry.FileNameLength / sizeof(wchar_t)));
    });
}

}  // namespace zksupt
