/*
 * Starts a child suspended, puts it into a job shared by all children of this process, and only
 * then lets it run. The object owns the process handle: a move hands it over, and destruction ends
 * the child before closing it.
 */
#include "child_process.h"

#include <stdexcept>

#include "test_module.h"

namespace zkrel {
namespace {

constexpr UINT kKilledExitCode = 0xDEAD;

std::string Quote(const std::string& arg) { return std::string("\"").append(arg).append("\""); }

// Every child joins one job that ends them all when this process goes, even
// when ctest kills it on a timeout: no writer or reader outlives its test.
HANDLE ChildrenJob() {
    // Created once, on first use, and held open until this process ends, since closing the last
    // handle to the job is what kills its members.
    static const HANDLE job = [] {
        HANDLE j = CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (j != nullptr) SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return j;
    }();
    return job;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& args) {
    const std::string program = zktest::ProgramFolder() + "reliability_child.exe";
    std::string commandLine = Quote(program);
    for (const std::string& arg : args) commandLine.append(" ").append(Quote(arg));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &info))
        throw std::runtime_error("cannot start " + commandLine + ": " + std::to_string(GetLastError()));
    process_ = info.hProcess;
    const HANDLE job = ChildrenJob();
    const bool joined = job != nullptr && AssignProcessToJobObject(job, info.hProcess);
    // Resumed only after the join, so the child runs no code of its own outside the job.
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    if (!joined) throw std::runtime_error("cannot put the child into the job: " + std::to_string(GetLastError()));
}

// The null left behind makes the source's destructor return early, so the child survives the move.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : process_(other.process_) { other.process_ = nullptr; }

ChildProcess::~ChildProcess() {
    if (process_ == nullptr) return;
    Kill();
    CloseHandle(process_);
}

// On a timeout exitCode stays untouched; 0 milliseconds just polls.
bool ChildProcess::Wait(DWORD milliseconds, DWORD* exitCode) const {
    if (WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return false;
    if (exitCode != nullptr) GetExitCodeProcess(process_, exitCode);
    return true;
}

void ChildProcess::Kill() const {
    TerminateProcess(process_, kKilledExitCode);
    // TerminateProcess only starts the ending, so callers rely on this wait before inspecting what
    // the child left.
    WaitForSingleObject(process_, INFINITE);
}

}  // namespace zkrel
