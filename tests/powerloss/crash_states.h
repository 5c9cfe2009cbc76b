// The states that a power loss can leave on disk when it strikes after the
// first operations of a log, under a stated persistence model, built the way
// ALICE builds them from a recorded trace.
//
// Data (both models): a file's bytes written before a flush of that file are
// durable. Of the writes after its last flush, each sector (of the model's
// size, by file offset) may have persisted, been lost (the file is shorter,
// or has a hole of zeros, there) or been zeroed (its length persisted, its
// bytes did not). The choices made are bounded: the last such write of a
// file takes every pattern when it spans up to 4 sectors (3^4), and beyond
// that every pattern of one torn or reordered write (all sectors persisted,
// lost or zeroed; the first k persisted and the rest lost, or zeroed; all
// persisted but one, lost or zeroed); each earlier one persisted, lost or
// zeroed whole. Only files that the state shows get choices.
//
// Metadata (folders and files made, renamed, deleted), as a table of rules:
// - OrderedLog: one log for the volume, as NTFS's and ext4's journals keep.
//   The operations persist in the order they were made; a flush of any file
//   or folder forces every one made before it. So a prefix persists, at
//   least up to the last flush.
// - Posix: an operation persists once the folder it changed is flushed
//   (a rename: the folder it renames into; a file's flush makes its bytes
//   durable, never its name). Operations after their folder's last flush
//   may each have persisted or not, in any combination: one folder's may
//   persist out of order unless a flush orders them; a rename is atomic.
//   Every combination is built (the workloads keep them below 2^18).
// - Fat: as FAT's driver flushes (Microsoft's fastfat sample, flush.c): a
//   folder's flush writes nothing (but at a volume's root, which none of the
//   workloads' folders is); a file's flush writes the file's own entry (the
//   create or rename that put it where it stands) and the entries of the
//   folders above it, as they stand at the flush. Every other operation may
//   have persisted or not, in any combination, as under Posix.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "operation_log.h"

namespace zkpl {

enum class MetadataRule { OrderedLog, Posix, Fat };

struct Model {
    const char* name;
    std::size_t sector;
    MetadataRule metadata;
};

// One entry that stands under the root after the loss: its path relative to
// the root (components joined by '\'), and a file's bytes.
struct DiskEntry {
    std::wstring path;
    bool folder = false;
    std::string bytes;
};
// Sorted by path.
using DiskState = std::vector<DiskEntry>;

// The same key for the same entries and bytes.
std::string KeyOf(const DiskState& state);

// Calls visit once for each distinct state that the loss can leave after the
// first `done` operations of log under model.
void ForEachCrashState(const Log& log, std::size_t done, const Model& model,
                       const std::function<void(const DiskState&)>& visit);

}  // namespace zkpl
