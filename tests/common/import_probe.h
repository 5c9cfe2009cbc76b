// Watches the registry and memory calls that zktirn64.dll makes while a probe
// lives, and on request the files that zksupt64.dll opens, by patching the
// modules' imports; makes chosen calls fail. Tests use it to prove that each
// key opened is closed, each block obtained freed and each file opened closed
// on every path, that every open asks for exactly what the registry layout
// demands, and to drive the failure paths that a real registry does not reach
// on demand.
//
// Only the imports a module has are patched: a library that no longer calls
// RegCreateKeyExA, say, shows that as no calls of it (Watches() says which are
// watched), so the test that expects the call fails, not every test's setup.
// The hooks are safe to call from many threads at once; they never hold the
// probe's lock across the real call.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "iat_patch.h"

namespace zktest {

enum class Api { OpenKey, CreateKey, CloseKey, QueryValue, SetValue, DeleteValue, Alloc, MakePath, Free };

struct OpenCall {
    HKEY root;
    std::string path;
    DWORD options;
    REGSAM access;
    bool create;  // RegCreateKeyExA rather than RegOpenKeyExA
    LSTATUS result;
};

// A write as the module asked for it, before the registry's own adjustments.
struct SetCall {
    std::string name;
    DWORD type;
    std::vector<unsigned char> data;
};

struct QueryCall {
    std::string name;
    DWORD sizeAtEntry;
};

class ImportProbe {
public:
    // EveryCall keeps each open, query, write and allocation size for
    // Opens() and the like; CountsOnly keeps counts and live handles alone,
    // for runs of many thousand calls.
    enum class Detail { EveryCall, CountsOnly };

    explicit ImportProbe(HMODULE zktirn, Detail detail = Detail::EveryCall);
    ImportProbe(const ImportProbe&) = delete;
    ImportProbe& operator=(const ImportProbe&) = delete;
    ~ImportProbe();

    // Also counts the file handles that the support library opens with
    // CreateFileW or CreateFileA and closes with CloseHandle.
    void WatchSupportFiles(HMODULE zksupt);

    // Whether the module imports api, so that its calls are seen.
    bool Watches(Api api) const;
    bool WatchesSupportFiles() const;

    // The n-th call of api from now on (1-based) fails: registry calls with
    // ERROR_ACCESS_DENIED, SMAllocMem and SMMakePathFileNameByPIDAndType with
    // null. FailFrom fails the n-th and every later one.
    void Fail(Api api, int n);
    void FailFrom(Api api, int n);

    // The module's run-time lookup of IsWow64Process finds a stand-in that
    // returns `result` and stores `flag`.
    void PretendWow64(BOOL result, BOOL flag);

    int Calls(Api api) const;
    std::vector<OpenCall> Opens() const;  // opens and creates, in order
    std::vector<QueryCall> Queries() const;
    std::vector<SetCall> Sets() const;
    std::vector<DWORD> AllocSizes() const;

    int KeysOpened() const;   // opens and creates that succeeded
    int OpenHandles() const;  // opened or created and not closed
    int StrayCloses() const;  // closes of handles that no open handed out
    int BlocksObtained() const;
    int LiveBlocks() const;   // allocated or built and not freed
    int StrayFrees() const;   // frees of blocks that no allocation handed out
    int FilesOpened() const;
    int OpenFiles() const;    // opened by the support library and not closed

    // Hooks reach the probe through this; one probe at a time.
    struct State;

private:
    template <typename Fn>
    void Patch(HMODULE module, const char* dll, const char* function, Fn* hook, Fn** original);
    template <typename T>
    T Locked(T State::*member) const;

    HMODULE zktirn_ = nullptr;
    std::unique_ptr<State> state_;
    std::vector<std::unique_ptr<ImportPatch>> patches_;
    std::unique_ptr<ImportPatch> procPatch_;
};

}  // namespace zktest
