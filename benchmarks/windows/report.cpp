#include "report.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "open_counter.h"

namespace zkbench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

std::string Shorten(const std::string& text, size_t width) {
    return text.size() <= width ? text : text.substr(0, width - 3) + "...";
}

void Call(const Side& side) {
    if (side.prepare) side.prepare();
    side.call();
}

std::string SideOutcome(const Side& side, const std::function<std::string()>& outcome) {
    Call(side);
    return outcome ? outcome() : "";
}

std::string SizeLabel(size_t bytes) {
    char text[32];
    if (bytes >= 1024 * 1024)
        std::snprintf(text, sizeof text, "%zu MiB", bytes / (1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%zu KiB", bytes / 1024);
    return text;
}

bool Missed(const Measured& m) { return !m.mismatch.empty() || (m.row->target > 0 && m.result.ratio > m.row->target); }

// Microseconds per MiB between two sizes, as text. No figure where the
// difference is within what the two medians themselves vary by ("flat"), or
// where the larger file came out cheaper ("drift"): a larger file costs no
// less to read or write, so only a change of the machine's load between the
// two rows can do that.
std::string GrowthPerMiB(double lo, double loSpread, double hi, double hiSpread, double mib) {
    const double noise = (loSpread + hiSpread) / 2;
    if (std::fabs(hi - lo) <= noise) return "flat";
    if (hi < lo) return "drift";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", (hi - lo) / mib);
    return text;
}

}  // namespace

std::string CheckOpens(const Row& row) {
    if (!row.measuredOpens) return "";
    // Patched only for the count: the counting replacement would otherwise
    // sit in every measured open.
    zktest::OpenCounter counter;
    const int opens = counter.OpensOfDuring(row.openedFile, [&] { Call(row.measured); });
    if (opens == *row.measuredOpens) return "";
    const char* wanted = *row.measuredOpens == 0 ? "a read served from the cache opens none" : "a read afresh opens it once";
    const std::string times = opens == 1 ? "once" : std::to_string(opens) + " times";
    return "one call opened the file " + times + ", but " + wanted;
}

std::string CheckRow(const Row& row) {
    if (row.setup) row.setup();
    const std::string a = SideOutcome(row.measured, row.measuredOutcome);
    const std::string stateA = row.state ? row.state() : "";
    const std::string b = SideOutcome(row.base, row.baseOutcome);
    const std::string stateB = row.state ? row.state() : "";
    if (a != b) return "results differ: " + a + " vs " + b;
    if (stateA != stateB) return "the two sides leave different registry or file state";
    // After one call of each: the first read of a file fills the cache.
    return CheckOpens(row);
}

void PrintTable(const std::vector<Measured>& results) {
    std::string group;
    for (const Measured& m : results) {
        const Row& row = *m.row;
        if (row.group != group) {
            group = row.group;
            std::printf("\n%s\n", group.c_str());
            std::printf("  %-66s %-30s %10s %10s %7s %15s %7s %s\n", "measured", "baseline", "us/call",
                        "base us", "ratio", "(q1 - q3)", "target", "met");
        }
        if (!m.mismatch.empty()) {
            std::printf("  %-66s %-30s  NOT MEASURED AS NAMED: %s\n", Shorten(row.name, 66).c_str(),
                        Shorten(row.baseline, 30).c_str(), m.mismatch.c_str());
            continue;
        }
        const PairResult& r = m.result;
        char target[16] = "info";
        const char* met = "";
        if (row.target > 0) {
            std::snprintf(target, sizeof target, "<=%.2f", row.target);
            met = Missed(m) ? "NO" : "yes";
        }
        char spread[32];
        std::snprintf(spread, sizeof spread, "(%.3f-%.3f)", r.ratioLow, r.ratioHigh);
        std::printf("  %-66s %-30s %10.1f %10.1f %7.3f %15s %7s %s\n", Shorten(row.name, 66).c_str(),
                    Shorten(row.baseline, 30).c_str(), r.aMicros, r.bMicros, r.ratio, spread, target, met);
    }
}

void PrintPerMiB(const std::vector<Measured>& results) {
    std::map<std::string, std::vector<const Measured*>> series;
    std::vector<std::string> order;
    for (const Measured& m : results) {
        if (m.row->series.empty() || !m.mismatch.empty()) continue;
        if (series[m.row->series].empty()) order.push_back(m.row->series);
        series[m.row->series].push_back(&m);
    }
    if (order.empty()) return;
    std::printf("\nCost per MiB of file between successive sizes (us per MiB; similar figures = linear growth).\n"
                "  flat:  the two medians differ by less than their interquartile ranges: no measurable growth\n"
                "  drift: the larger file measured cheaper, which only a change of the machine's load between\n"
                "         the two rows can do: no figure\n");
    std::printf("  %-64s %-17s %12s %12s\n", "series", "sizes", "measured", "baseline");
    for (const std::string& name : order) {
        const auto& rows = series[name];
        for (size_t i = 1; i < rows.size(); ++i) {
            const Measured& lo = *rows[i - 1];
            const Measured& hi = *rows[i];
            const double mib = static_cast<double>(hi.row->fileBytes - lo.row->fileBytes) / kMiB;
            if (mib <= 0) continue;
            const std::string sizes = SizeLabel(lo.row->fileBytes) + " -> " + SizeLabel(hi.row->fileBytes);
            const PairResult& a = lo.result;
            const PairResult& b = hi.result;
            std::printf("  %-64s %-17s %12s %12s\n", Shorten(name, 64).c_str(), sizes.c_str(),
                        GrowthPerMiB(a.aMicros, a.aSpread, b.aMicros, b.aSpread, mib).c_str(),
                        GrowthPerMiB(a.bMicros, a.bSpread, b.bMicros, b.bSpread, mib).c_str());
        }
    }
}

int PrintVerdict(const std::vector<Measured>& results) {
    int targets = 0;
    std::vector<const Measured*> missed;
    for (const Measured& m : results) {
        if (m.row->target > 0 || !m.mismatch.empty()) ++targets;
        if (Missed(m)) missed.push_back(&m);
    }
    std::printf("\n");
    for (const Measured* m : missed) {
        if (!m->mismatch.empty())
            std::printf("NOT MEASURED AS NAMED: %s: %s\n", m->row->name.c_str(), m->mismatch.c_str());
        else
            std::printf("MISSED: %s: ratio %.3f, target <=%.2f\n", m->row->name.c_str(), m->result.ratio,
                        m->row->target);
    }
    std::printf("targets: %d of %d met%s\n", targets - static_cast<int>(missed.size()), targets,
                missed.empty() ? "" : " (see above; the exit status is 1)");
    return static_cast<int>(missed.size());
}

}  // namespace zkbench
