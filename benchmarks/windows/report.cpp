#include "report.h"

#include <cstdio>
#include <map>

namespace zkbench {
namespace {

constexpr double kMiB = 1024.0 * 1024.0;

std::string Shorten(const std::string& text, size_t width) {
    return text.size() <= width ? text : text.substr(0, width - 3) + "...";
}

std::string SideOutcome(const Side& side, const std::function<std::string()>& outcome) {
    if (side.prepare) side.prepare();
    side.call();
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

}  // namespace

std::string CheckRow(const Row& row) {
    if (row.setup) row.setup();
    const std::string a = SideOutcome(row.measured, row.measuredOutcome);
    const std::string stateA = row.state ? row.state() : "";
    const std::string b = SideOutcome(row.base, row.baseOutcome);
    const std::string stateB = row.state ? row.state() : "";
    if (a != b) return "results differ: " + a + " vs " + b;
    if (stateA != stateB) return "the two sides leave different registry or file state";
    return "";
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
            std::printf("  %-66s %-30s  NOT MEASURED: %s\n", Shorten(row.name, 66).c_str(),
                        Shorten(row.baseline, 30).c_str(), m.mismatch.c_str());
            continue;
        }
        const PairResult& r = m.result;
        char target[16] = "info";
        const char* met = "";
        if (row.target > 0) {
            std::snprintf(target, sizeof target, "<=%.2f", row.target);
            met = r.ratio <= row.target ? "yes" : "NO";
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
    std::printf("\nCost per MiB of file between successive sizes (us per MiB; similar figures = linear growth)\n");
    std::printf("  %-64s %-17s %12s %12s\n", "series", "sizes", "measured", "baseline");
    for (const std::string& name : order) {
        const auto& rows = series[name];
        for (size_t i = 1; i < rows.size(); ++i) {
            const Measured& lo = *rows[i - 1];
            const Measured& hi = *rows[i];
            const double mib = static_cast<double>(hi.row->fileBytes - lo.row->fileBytes) / kMiB;
            if (mib <= 0) continue;
            const std::string sizes = SizeLabel(lo.row->fileBytes) + " -> " + SizeLabel(hi.row->fileBytes);
            std::printf("  %-64s %-17s %12.0f %12.0f\n", Shorten(name, 64).c_str(), sizes.c_str(),
                        (hi.result.aMicros - lo.result.aMicros) / mib,
                        (hi.result.bMicros - lo.result.bMicros) / mib);
        }
    }
}

}  // namespace zkbench
