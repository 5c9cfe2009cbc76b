// Writers in threads of one process: no update is lost. Writers in several
// processes are the reliability suite's (tests/reliability/concurrency_tests.cpp).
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

}  // namespace
