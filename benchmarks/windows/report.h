// One line of the benchmark table: a measured call, its baseline, and what
// it takes for the pair to be a fair comparison.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "measure.h"

namespace zkbench {

struct Row {
    std::string group;     // the table section the row belongs to
    std::string name;      // what is measured
    std::string baseline;  // what it is measured against
    std::function<void()> setup;  // once, before the row is checked and measured
    Side measured;
    Side base;
    // Untimed descriptions of each side's last result (status and out-values,
    // or the value read); the check wants them equal.
    std::function<std::string()> measuredOutcome;
    std::function<std::string()> baseOutcome;
    // The registry or the files both sides act on, compared after one call
    // of each from the same prepared state. Empty: the sides work on copies.
    std::function<std::string()> state;
    double target = 0;     // met when the ratio is at or below it; 0: for information
    // For the per-MiB figures: rows of one series differ only in file size.
    std::string series;
    std::size_t fileBytes = 0;
};

struct Measured {
    const Row* row;
    PairResult result;
    std::string mismatch;  // why the two sides did not agree; empty when they did
};

// Runs one call of each side from the same prepared state and compares their
// outcomes and the state they leave. Empty when they agree.
std::string CheckRow(const Row& row);

void PrintTable(const std::vector<Measured>& results);
// Cost per MiB of file between the sizes of each series, on both sides.
void PrintPerMiB(const std::vector<Measured>& results);

}  // namespace zkbench
