#include "temporary_file.h"

#include <bcrypt.h>

#include <array>
#include <string>

#include "own_entries.h"
#include "reserved_names.h"
#include "status_map.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// A name taken already (by a planted entry, or by chance) costs a new one.
constexpr int kNameAttempts = 8;
constexpr std::wstring_view kHexDigits = L"0123456789abcdef";

bool FillRandom(unsigned char* bytes, std::size_t count) {
    return BCRYPT_SUCCESS(
        BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

// kReservedPrefix, kTemporaryRandomDigits random hexadecimal digits,
// kTemporarySuffix; empty when the system has no random numbers to give.
std::wstring RandomTemporaryName() {
    std::array<unsigned char, kTemporaryRandomDigits / 2> random{};
    if (!FillRandom(random.data(), random.size())) return {};
    std::wstring name(kReservedPrefix);
    for (const unsigned char byte : random) {
        name += kHexDigits[byte >> 4];
        name += kHexDigits[byte & 0xF];
    }
    name += kTemporarySuffix;
    return name;
}

bool IsTemporaryName(std::wstring_view name) {
    if (name.size() != kTemporaryNameLength || !name.starts_with(kReservedPrefix) || !name.ends_with(kTemporarySuffix))
        return false;
    const std::wstring_view digits = name.substr(kReservedPrefix.size(), kTemporaryRandomDigits);
    return digits.find_first_not_of(kHexDigits) == std::wstring_view::npos;
}

// Deletes the entry if it is one of ours, through the handle it was
// inspected by, so that exactly that entry goes.
void RemoveIfOurs(const PinnedFolder& folder, std::wstring_view name) {
    zk::unique_hfile entry;
    if (folder.Open(name, kInspectEntry, entry) != ERROR_SUCCESS) return;
    EntryFacts info;
    if (IsOwnFileAt(folder, entry.get(), name, info)) DeleteEntry(entry.get());
}

}  // namespace

DWORD TemporaryFile::RenameOver(const PinnedFolder& folder, std::wstring_view target) {
    const DWORD error = folder.RenameInto(file_.get(), target);
    renamed_ = error == ERROR_SUCCESS;
    return error;
}

TemporaryFile::~TemporaryFile() {
    if (file_ && !renamed_) DeleteEntry(file_.get());
}

int32_t TemporaryFile::Create(const PinnedFolder& folder, const KeptTraits& kept) {
    for (int i = 0; i < kNameAttempts; ++i) {
        const std::wstring name = RandomTemporaryName();
        if (name.empty()) return SM_STATUS_IO_ERROR;
        const Attempt attempt = CreateAt(folder, name, kept);
        if (attempt.outcome == Creation::Created) return SM_STATUS_OK;
        if (attempt.outcome == Creation::Failed) return attempt.status;
    }
    return SM_STATUS_IO_ERROR;
}

TemporaryFile::Attempt TemporaryFile::CreateAt(const PinnedFolder& folder, std::wstring_view name,
                                               const KeptTraits& kept) {
    // Delete access: it is renamed, or deleted, through this handle.
    EntryRequest request{GENERIC_WRITE | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, kept.attributes,
                         kept.descriptor()};
    DWORD error = folder.Open(name, request, file_);
    OwnerlessSecurity ownerless;
    if (error == ERROR_INVALID_OWNER && ownerless.Build(kept.descriptor())) {
        // The writer may not give the file its owner: it becomes the
        // writer's, with the same DACL.
        request.security = ownerless.get();
        error = folder.Open(name, request, file_);
    }
    if (error == ERROR_SUCCESS) return {Creation::Created, SM_STATUS_OK};
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return {Creation::NameTaken, SM_STATUS_OK};
    return {Creation::Failed, StatusOfFailedStep(error)};
}

bool IsTimeToRemoveStaleTemporaries() {
    unsigned char draw = 0;
    return !FillRandom(&draw, 1) || draw % kStaleSearchOneIn == 0;
}

void RemoveStaleTemporaries(const FolderLock& held) {
    const PinnedFolder* folder = held.folder();
    if (folder == nullptr) return;
    folder->ForEachName([&](std::wstring_view name) {
        if (IsTemporaryName(name)) RemoveIfOurs(*folder, name);
    });
}

}  // namespace zksupt
