// Writers in several processes, and readers racing them: no update is lost
// and no reader ever sees a torn or half-written file.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ini_document.h"
#include "support_fixture.h"
#include "test_module.h"
#include "zksupt.h"

namespace {

constexpr int kWriters = 4;
constexpr int kWritesEach = 40;
constexpr DWORD kWriterTimeoutMs = 60000;

class OwnedProcess {
public:
    explicit OwnedProcess(std::string commandLine) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &info_))
            info_ = {};
    }
    OwnedProcess(const OwnedProcess&) = delete;
    OwnedProcess& operator=(const OwnedProcess&) = delete;
    OwnedProcess(OwnedProcess&& other) noexcept : info_(std::exchange(other.info_, {})) {}
    ~OwnedProcess() {
        if (info_.hProcess == nullptr) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
    HANDLE handle() const { return info_.hProcess; }

private:
    PROCESS_INFORMATION info_{};
};

std::string KeyOf(int writer) {
    std::string key = "w";
    key += std::to_string(writer);
    key += '_';
    return key;
}

// The file's bytes as a reader outside the library gets them. Under Wine a
// rename opens the file it replaces without sharing for a moment, so an open
// can meet a sharing violation: retry as the library does.
std::optional<std::string> ReadRaw(const std::string& path, std::vector<DWORD>& conflicts) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            conflicts.push_back(GetLastError());
            if (conflicts.back() != ERROR_SHARING_VIOLATION) return std::nullopt;
            Sleep(1);
            continue;
        }
        std::string bytes(GetFileSize(h, nullptr), '\0');
        DWORD got = 0;
        const BOOL ok = ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
        CloseHandle(h);
        if (!ok || got != bytes.size()) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

class Concurrency : public zktest::SupportTest {};

TEST_F(Concurrency, WritersInSeveralProcessesLoseNoUpdateAndReadersNeverSeeATornFile) {
    Put("; shared file\r\n[data]\r\nsentinel=kept\r\n");
    const std::string path = Path();

    std::vector<OwnedProcess> writers;
    writers.reserve(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        std::string commandLine = "\"";
        commandLine += zktest::ProgramFolder();
        commandLine += "support_writer.exe\" \"";
        commandLine += path;
        commandLine += "\" data ";
        commandLine += KeyOf(w);
        commandLine += ' ';
        commandLine += std::to_string(kWritesEach);
        writers.emplace_back(std::move(commandLine));
        ASSERT_NE(writers.back().handle(), nullptr) << GetLastError();
    }

    // Meanwhile: every read finds the sentinel, and each writer's keys only
    // ever grow, in the order it wrote them.
    std::vector<int> seen(kWriters, 0);
    std::vector<DWORD> conflicts;
    int reads = 0;
    auto allDone = [&] {
        for (const auto& p : writers)
            if (WaitForSingleObject(p.handle(), 0) == WAIT_TIMEOUT) return false;
        return true;
    };
    const ULONGLONG deadline = GetTickCount64() + kWriterTimeoutMs;
    while (!allDone() && GetTickCount64() < deadline) {
        const zktest::TextRead r = ReadText("data", "sentinel");
        ASSERT_EQ(r.status, SM_STATUS_OK);
        ASSERT_EQ(r.text, "kept");

        const std::optional<std::string> bytes = ReadRaw(path, conflicts);
        ASSERT_TRUE(bytes.has_value()) << (conflicts.empty() ? 0 : conflicts.back());
        ASSERT_EQ(zkini::FindValue(*bytes, "data", "sentinel").stored, "kept");
        for (int w = 0; w < kWriters; ++w) {
            int present = 0;
            while (present < kWritesEach &&
                   zkini::FindValue(*bytes, "data", KeyOf(w) + std::to_string(present)).status ==
                       zkini::FindStatus::Found)
                ++present;
            ASSERT_GE(present, seen[w]) << "writer " << w << " lost keys";
            seen[w] = present;
        }
        ++reads;
        Sleep(1);
    }
    for (const auto& p : writers) {
        ASSERT_EQ(WaitForSingleObject(p.handle(), 0), WAIT_OBJECT_0) << "writer did not finish";
        DWORD failed = 1;
        GetExitCodeProcess(p.handle(), &failed);
        EXPECT_EQ(failed, 0u) << "failed writes";
    }

    const std::optional<std::string> bytes = Bytes();
    ASSERT_TRUE(bytes.has_value());
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kWritesEach; ++i) {
            const std::string key = KeyOf(w) + std::to_string(i);
            EXPECT_EQ(zkini::FindValue(*bytes, "data", key).stored, std::to_string(i)) << key;
        }
    }
    EXPECT_TRUE(bytes->starts_with("; shared file\r\n[data]\r\nsentinel=kept\r\n"));
    EXPECT_EQ(Listing(), "t.ini\n");
    EXPECT_GT(reads, 0);
    std::printf("%d reads, %zu open conflicts\n", reads, conflicts.size());
}

// Threads of one process take the same lock as other processes do.
TEST_F(Concurrency, WritersInThreadsOfOneProcessLoseNoUpdate) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWritesEach; ++i) {
                const std::string key = KeyOf(t) + std::to_string(i);
                if (WriteText("data", key.c_str(), std::to_string(i).c_str()) != SM_STATUS_OK) ++failed;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 0);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kWritesEach; ++i) {
            const std::string key = KeyOf(t) + std::to_string(i);
            EXPECT_EQ(ReadText("data", key.c_str()).text, std::to_string(i)) << key;
        }
    }
}

}  // namespace
