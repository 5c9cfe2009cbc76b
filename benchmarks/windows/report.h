// One line of the benchmark table: a measured call, its baseline, and what
// it takes for the pair to be a fair comparison.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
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
    // The row's files must have aged past the read cache's freshness window
    // before it is checked or measured: one wait serves every such row.
    bool settled = false;
    // How often one call of the measured side opens openedFile, counted
    // through zksupt64.dll's import of CreateFileW: 0 for a read served from
    // the cache, 1 for a read afresh. Unset: not counted.
    std::optional<int> measuredOpens;
    std::string openedFile;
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
// outcomes and the state they leave, then counts the opens of one more call
// of the measured side. Empty when the sides agree and the measured side
// opens what the row says.
std::string CheckRow(const Row& row);

// The count alone, for a row just measured: its state may have drifted
// during the measurement (a file aged out of the window, say).
std::string CheckOpens(const Row& row);

void PrintTable(const std::vector<Measured>& results);
// The rows with a target that missed it, or could not be measured as named;
// the last line says how many targets were met.
int PrintVerdict(const std::vector<Measured>& results);
// Cost per MiB of file between the sizes of each series, on both sides.
void PrintPerMiB(const std::vector<Measured>& results);

}  // namespace zkbench
