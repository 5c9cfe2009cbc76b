// What the replacement of an INI file keeps of the file it replaces: the
// attributes that say nothing about its contents, and its security
// descriptor (owner, group, DACL), so that a write neither shows a hidden
// file nor opens a file that was closed to others.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace zksupt {

struct KeptTraits {
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;  // as CreateFileW takes them
    std::vector<unsigned char> security;       // self-relative; empty: the folder's default

    PSECURITY_DESCRIPTOR descriptor() const {
        return security.empty() ? nullptr : const_cast<unsigned char*>(security.data());
    }
};

// Takes them from a handle opened with READ_CONTROL, given the file's
// attributes. SM_STATUS_OK or the failure's status.
int32_t CaptureKeptTraits(HANDLE file, DWORD attributes, KeptTraits& out);

// A security descriptor with the parts of another but its owner, for a
// replacement that the writer may not give the original owner (only the
// owner's own account, a group it may own, or the restore privilege may).
// It refers to the other's memory, which must outlive it.
class OwnerlessSecurity {
public:
    // False when `from` cannot be read.
    bool Build(PSECURITY_DESCRIPTOR from);
    PSECURITY_DESCRIPTOR get() { return &descriptor_; }

private:
    SECURITY_DESCRIPTOR descriptor_{};
};

}  // namespace zksupt
