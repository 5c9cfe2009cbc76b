#include "process_state.h"

#include <memory>

#include "buffer_shelf.h"
#include "folder_lock.h"
#include "path_forms_memo.h"
#include "zksupt.h"

namespace zksupt {
namespace {

// Shared by every thread of the process.
struct ProcessState {
    ReadCache files;
    PathFormsMemo paths;
    // Buffers up to the largest file that is indexed: the files most read.
    BufferShelf buffers{kMaxIndexedFileBytes};
    LockWatch locks;
    FolderFlushMemo flushes;
};

// Built as the library loads rather than at first use: the guard of a first
// use takes a lock of the C++ runtime, and that leaves a record of the
// thread, with two handles, behind in the process when a host unloads the
// library before the thread ends.
ProcessState gState;

}  // namespace

int32_t ReadThroughCache(const char* ansiPath, FileSnapshot& out) {
    const std::shared_ptr<const PathForms> forms = gState.paths.FormsOf(ansiPath);
    if (!forms) return SM_STATUS_BAD_ARGUMENT;
    return gState.files.Read(*forms, gState.buffers, gState.locks, out);
}

void ForgetCachedFile(const std::wstring& fullPath) { gState.files.Forget(PathKey(fullPath)); }

std::string TakeWriteBuffer() { return std::move(*gState.buffers.Take()); }

void KeepWriteBuffer(std::string bytes) noexcept {
    try {
        gState.buffers.GiveBack(std::make_unique<std::string>(std::move(bytes)));
    } catch (...) {
        // Not kept: the next write takes fresh memory, nothing worse.
    }
}

FolderFlush FolderFlushIn(HANDLE folder, const std::wstring& resolvedName) {
    return gState.flushes.Of(folder, resolvedName);
}

}  // namespace zksupt
