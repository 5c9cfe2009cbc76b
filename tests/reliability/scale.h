// How hard the reliability tests push. ctest runs the short form, bounded so
// that the suite stays well under two minutes; scripts/reliability sets
// ZK_RELIABILITY_FULL=1 for the full counts. ZK_RELIABILITY_SEED repeats a
// run's random choices.
#pragma once

#include <cstdlib>
#include <cstring>
#include <random>

namespace zkrel {

struct Scale {
    int kills;
    int writers;
    int writesPerWriter;
    int readers;
    int threads;
    int callsPerThread;
};

inline bool FullRun() {
    const char* full = std::getenv("ZK_RELIABILITY_FULL");
    return full != nullptr && std::strcmp(full, "1") == 0;
}

inline const Scale& CurrentScale() {
    static const Scale full{1000, 8, 500, 2, 16, 10000};
    static const Scale brief{60, 8, 50, 2, 16, 250};
    return FullRun() ? full : brief;
}

inline unsigned Seed() {
    static const unsigned seed = [] {
        if (const char* s = std::getenv("ZK_RELIABILITY_SEED")) return static_cast<unsigned>(std::strtoul(s, nullptr, 10));
        return std::random_device{}();
    }();
    return seed;
}

}  // namespace zkrel
