// The tool's own code run in this process, as main() runs it, beside the
// recording double of zksupt64.dll; and a fixture that checks whether a run
// loaded zktirn64.dll at all.
//
// "A bad command line calls nothing" is checked in two ways. The double
// records no call. And zktirn64.dll is never loaded while the tool runs: the
// loader's DLL notification counts every load of it in this process, and the
// DLL is not loaded before the run, so a LoadLibrary that merely raised a
// reference count cannot hide. Without the module in the process there is no
// export address to call, which also covers exports that would have failed
// before reaching the support library (a level of 2, say).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "registry_sandbox.h"
#include "zksupt_double.h"

namespace zktest {

struct InProcessRun {
    int exitCode;
    std::string out;
    std::string err;
};

// args without the program's name; justBefore runs after every allocation
// of the run's own set-up.
InProcessRun RunInProcess(const std::vector<std::string>& args, void (*justBefore)() = nullptr);
// The same through the wide entry point, as wmain calls it.
InProcessRun RunWideInProcess(const std::vector<std::wstring>& args);

// Counts the loads of zktirn64.dll into this process while it lives.
class LibraryLoads {
public:
    LibraryLoads();
    LibraryLoads(const LibraryLoads&) = delete;
    LibraryLoads& operator=(const LibraryLoads&) = delete;
    ~LibraryLoads();
    bool watching() const { return cookie_ != nullptr; }
    int count() const { return count_; }

private:
    using UnregisterFn = LONG(NTAPI*)(PVOID cookie);
    UnregisterFn unregister_ = nullptr;
    PVOID cookie_ = nullptr;
    int count_ = 0;
};

// Each test starts with the double reset and zktirn64.dll not loaded, and
// must leave no block of the double live and the DLL unloaded.
class ToolContract : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The functions the double recorded, in order.
    static std::vector<int32_t> Functions();
    static ZKDoubleCall Call(int32_t index);

    LibraryLoads loads_;
};

// The registration exports take their scratch buffer from the double, and
// here the registry is this process's private stand-in for
// HKEY_LOCAL_MACHINE, with the SNMP service and the agent installed.
class ToolRegistrationContract : public ToolContract {
protected:
    void SetUp() override;

    RegistrySandbox registry_;
};

}  // namespace zktest
