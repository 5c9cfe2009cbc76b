#include "measure.h"

#include <windows.h>

#include <algorithm>
#include <cmath>

namespace zkbench {
namespace {

double TicksPerMicro() {
    static const double perMicro = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1e6;
    }();
    return perMicro;
}

// Mean time of one call, in microseconds; prepare stays outside the clock.
double TimeBatch(const Side& side, int calls) {
    LONGLONG ticks = 0;
    for (int i = 0; i < calls; ++i) {
        if (side.prepare) side.prepare();
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        side.call();
        QueryPerformanceCounter(&t1);
        ticks += t1.QuadPart - t0.QuadPart;
    }
    return static_cast<double>(ticks) / TicksPerMicro() / calls;
}

int BatchSize(const Side& a, const Side& b, const Plan& plan) {
    // Warm both sides first: the first calls pay for page faults and for the
    // profile functions' and the file system's first look at a file.
    TimeBatch(a, 2);
    TimeBatch(b, 2);
    const double slower = std::max(TimeBatch(a, 3), TimeBatch(b, 3));
    const double calls = std::ceil(plan.batchMicros / std::max(slower, 0.01));
    return static_cast<int>(std::clamp(calls, 1.0, static_cast<double>(plan.maxBatch)));
}

}  // namespace

double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double pos = q * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(pos));
    const size_t hi = std::min(lo + 1, values.size() - 1);
    return values[lo] + (values[hi] - values[lo]) * (pos - static_cast<double>(lo));
}

PairResult MeasurePair(const Side& a, const Side& b, const Plan& plan) {
    PairResult result;
    result.batch = BatchSize(a, b, plan);
    result.repetitions = plan.repetitions;
    std::vector<double> ratios, aTimes, bTimes;
    for (int r = 0; r < plan.repetitions; ++r) {
        double ta = 0, tb = 0;
        if (r % 2 == 0) {
            ta = TimeBatch(a, result.batch);
            tb = TimeBatch(b, result.batch);
        } else {
            tb = TimeBatch(b, result.batch);
            ta = TimeBatch(a, result.batch);
        }
        aTimes.push_back(ta);
        bTimes.push_back(tb);
        ratios.push_back(ta / std::max(tb, 1e-6));
    }
    result.ratio = Quantile(ratios, 0.5);
    result.ratioLow = Quantile(ratios, 0.25);
    result.ratioHigh = Quantile(ratios, 0.75);
    result.aMicros = Quantile(aTimes, 0.5);
    result.bMicros = Quantile(bTimes, 0.5);
    result.aSpread = Quantile(aTimes, 0.75) - Quantile(aTimes, 0.25);
    result.bSpread = Quantile(bTimes, 0.75) - Quantile(bTimes, 0.25);
    return result;
}

}  // namespace zkbench
