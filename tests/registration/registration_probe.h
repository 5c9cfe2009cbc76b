// Watches every registry and memory call that zktirn64.dll makes while a
// probe lives, by patching the module's imports, and makes chosen calls fail.
// Tests use it to prove that each key opened is closed and each scratch
// buffer freed on every path, that every open asks for exactly what the
// registry layout demands, and to drive the failure paths that a real
// registry does not reach on demand.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>
#include <vector>

#include "iat_patch.h"

namespace zktest {

enum class Api { OpenKey, CreateKey, CloseKey, QueryValue, SetValue, DeleteValue, Alloc, Free };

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

class RegistrationProbe {
public:
    explicit RegistrationProbe(HMODULE zktirn);
    RegistrationProbe(const RegistrationProbe&) = delete;
    RegistrationProbe& operator=(const RegistrationProbe&) = delete;
    ~RegistrationProbe();

    // The n-th call of api from now on (1-based) fails: registry calls with
    // ERROR_ACCESS_DENIED, SMAllocMem with null. FailFrom fails the n-th and
    // every later one.
    void Fail(Api api, int n);
    void FailFrom(Api api, int n);

    // The module's run-time lookup of IsWow64Process finds a stand-in that
    // returns `result` and stores `flag`.
    void PretendWow64(BOOL result, BOOL flag);

    int Calls(Api api) const;
    std::vector<OpenCall> Opens() const;    // opens and creates, in order
    std::vector<QueryCall> Queries() const;
    std::vector<SetCall> Sets() const;
    std::vector<DWORD> AllocSizes() const;

    int OpenHandles() const;  // opened or created and not closed
    int StrayCloses() const;  // closes of handles that no open handed out
    int LiveBlocks() const;   // allocated and not freed
    int StrayFrees() const;   // frees of blocks that no allocation handed out

    // Hooks reach the probe through this; one probe at a time.
    struct State;

private:
    HMODULE zktirn_ = nullptr;
    std::unique_ptr<State> state_;
    std::vector<std::unique_ptr<ImportPatch>> patches_;
    std::unique_ptr<ImportPatch> procPatch_;
};

}  // namespace zktest
