// Paired, alternating measurement: a case and its baseline run in the same
// process, batch against batch, and the order flips every repetition so that
// drift (caches warming, the Wine server's load) falls on both sides alike.
// The figure is the median of the per-repetition ratios, which one slow
// repetition cannot move.
#pragma once

#include <functional>
#include <vector>

namespace zkbench {

struct Side {
    std::function<void()> prepare;  // untimed, before every call; may be empty
    std::function<void()> call;     // the timed call
};

struct Plan {
    int repetitions = 61;
    double batchMicros = 20000.0;  // what one batch of one side aims to take
    int maxBatch = 4000;
};

struct PairResult {
    double ratio = 0;      // median over repetitions of mean(a) / mean(b)
    double ratioLow = 0;   // first quartile of the same
    double ratioHigh = 0;  // third quartile
    double aMicros = 0;    // median per-call time of a
    double bMicros = 0;    // median per-call time of b
    double aSpread = 0;    // interquartile range of a's per-call times
    double bSpread = 0;
    int batch = 0;         // calls per side in each repetition
    int repetitions = 0;
};

PairResult MeasurePair(const Side& a, const Side& b, const Plan& plan);

// The q-quantile (0..1) of the values, linearly interpolated.
double Quantile(std::vector<double> values, double q);

}  // namespace zkbench
