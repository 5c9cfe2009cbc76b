// Writers in threads of one process: no update is lost, and a busy reader
// refuses no write. Writers in several processes are the reliability suite's
// (tests/reliability/concurrency_tests.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support_fixture.h"
#include "zksupt.h"

namespace {

constexpr int kWritesEach = 40;

std::string KeyOf(int writer) {
    std::string key = "w";
    key += std::to_string(writer);
    key += '_';
    return key;
}

class Concurrency : public zktest::SupportTest {};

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

// A reader thread that polls the file through the library as fast as it can
// refuses none of a writer thread's writes: it keeps off the file while the
// writer holds the folder's lock, so the writer's rename never meets its
// handle. (Readers in other processes: the reliability suite's
// continuous-readers run.)
TEST_F(Concurrency, BusyReaderThreadRefusesNoWrite) {
    constexpr int kWrites = 300;
    Put("[data]\r\nk=start\r\n");
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, readFailures{0};
    std::thread reader([&] {
        while (!done) {
            if (ReadText("data", "k").status != SM_STATUS_OK) ++readFailures;
            ++reads;
        }
    });
    int32_t refused = SM_STATUS_OK;
    for (int i = 0; i < kWrites && refused == SM_STATUS_OK; ++i) {
        // Each refusal takes the writer's whole back-off: one tells enough.
        refused = WriteText("data", "k", std::to_string(i).c_str());
        // As a program that writes now and then: the reader gets in between.
        Sleep(1);
    }
    done = true;
    reader.join();
    EXPECT_EQ(refused, SM_STATUS_OK);
    EXPECT_EQ(ReadText("data", "k").text, std::to_string(kWrites - 1));
    EXPECT_EQ(readFailures, 0);
    EXPECT_GT(reads, 1);
}

}  // namespace
