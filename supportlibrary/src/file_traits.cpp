#include "file_traits.h"

#include "status_map.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// Read-only is refused before a write, and the others (compressed,
// encrypted, sparse, ...) are not set by creating a file.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
constexpr SECURITY_INFORMATION kKeptSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
// Enough for the descriptors of nearly every file: one call, not two.
constexpr DWORD kUsualSecurityBytes = 1024;
// The control bits that say how the DACL relates to the folder's.
constexpr SECURITY_DESCRIPTOR_CONTROL kDaclControl =
    SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ;

}  // namespace

int32_t CaptureKeptTraits(HANDLE file, DWORD attributes, KeptTraits& out) {
    const DWORD kept = attributes & kKeptAttributes;
    out.attributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    out.security.resize(kUsualSecurityBytes);
    DWORD needed = 0;
    while (!GetKernelObjectSecurity(file, kKeptSecurity, out.security.data(), static_cast<DWORD>(out.security.size()),
                                    &needed)) {
        const DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER || needed <= out.security.size()) return StatusFromError(error);
        out.security.resize(needed);
    }
    out.security.resize(GetSecurityDescriptorLength(out.security.data()));
    return SM_STATUS_OK;
}

bool OwnerlessSecurity::Build(PSECURITY_DESCRIPTOR from) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    BOOL daclPresent = FALSE, daclDefaulted = FALSE, groupDefaulted = FALSE;
    PACL dacl = nullptr;
    PSID group = nullptr;
    return GetSecurityDescriptorControl(from, &control, &revision) &&
           GetSecurityDescriptorDacl(from, &daclPresent, &dacl, &daclDefaulted) &&
           GetSecurityDescriptorGroup(from, &group, &groupDefaulted) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, daclPresent, dacl, daclDefaulted) &&
           SetSecurityDescriptorGroup(&descriptor_, group, groupDefaulted) &&
           SetSecurityDescriptorControl(&descriptor_, kDaclControl, control & kDaclControl);
}

}  // namespace zksupt
