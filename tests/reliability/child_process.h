// A child process of the reliability tests: reliability_child.exe from the
// test program's folder, started with CreateProcess under the same Wine
// prefix and environment. Killed and reaped when the owner goes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace zkrel {

class ChildProcess {
public:
    // Starts reliability_child.exe with these arguments; throws
    // std::runtime_error if it cannot be started.
    explicit ChildProcess(const std::vector<std::string>& args);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // Waits up to `milliseconds`; true with the exit code if it ended.
    bool Wait(DWORD milliseconds, DWORD* exitCode = nullptr) const;
    bool Running() const { return !Wait(0); }
    // TerminateProcess, then waits until the process is gone.
    void Kill() const;

private:
    HANDLE process_ = nullptr;
};

}  // namespace zkrel
