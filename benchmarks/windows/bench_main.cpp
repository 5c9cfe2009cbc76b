// The benchmark program: every export against its floor and the support
// library's reads and writes against the platform, each pair measured in this
// process, alternating, as a median ratio over many repetitions.
//
//   zktirn_bench [--check] [--quick] [--reps N] [--batch-ms MS] [--filter TEXT] [--progress FILE]
//
// --check runs one call of each side per row and reports rows whose sides
// disagree, or whose measured side does not open the file as often as the
// row's name says (exit code 1), without timing anything. A measured run
// exits with 1 too when a row misses its target. --filter keeps the rows
// whose name or group holds TEXT ("Support library writes": every row of a
// write). --progress appends a line
// to FILE as each row starts, for a caller that cannot see the output
// before the program ends (Wine's output goes through files).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ini_sandbox.h"
#include "registry_sandbox.h"
#include "rows.h"
#include "test_module.h"

namespace {

// The read cache's freshness window, 2 s, and a margin for the coarse clocks.
constexpr DWORD kSettleMs = 2500;

struct Options {
    bool check = false;
    zkbench::Plan plan;
    std::string filter;
    std::string progress;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--check") {
            options->check = true;
        } else if (arg == "--quick") {
            options->plan.repetitions = 5;
            options->plan.batchMicros = 3000;
        } else if (arg == "--reps" && hasValue) {
            options->plan.repetitions = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--batch-ms" && hasValue) {
            options->plan.batchMicros = std::max(0.01, std::atof(argv[++i])) * 1000.0;
        } else if (arg == "--filter" && hasValue) {
            options->filter = argv[++i];
        } else if (arg == "--progress" && hasValue) {
            options->progress = argv[++i];
        } else {
            std::fprintf(stderr, "usage: zktirn_bench [--check] [--quick] [--reps N] [--batch-ms MS] [--filter TEXT] "
                         "[--progress FILE]\n");
            return false;
        }
    }
    return true;
}

std::string WineVersion() {
    using Fn = const char*(CDECL*)();
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
    return fn != nullptr ? std::string("Wine ") + fn() : "Windows";
}

void PrintHeader(const Options& options) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    std::printf("zktirn benchmarks on %s, %lu logical cores\n", WineVersion().c_str(),
                static_cast<unsigned long>(info.dwNumberOfProcessors));
    std::printf("Each pair runs in this process, alternating batch for batch (order flipped every repetition);\n"
                "ratio = median over %d repetitions of mean(measured)/mean(baseline), with its quartiles.\n",
                options.plan.repetitions);
}

// One line a row to the progress file, written through at once.
class Progress {
public:
    Progress(const std::string& path, std::size_t rows, const zkbench::Plan& plan) : rows_(rows) {
        if (path.empty()) return;
        file_ = std::fopen(path.c_str(), "a");
        if (file_ == nullptr) return;
        // Each row: both sides' batches, every repetition, and a little for
        // the warm-up and the checks.
        const double seconds = static_cast<double>(rows) * plan.repetitions * 2 * plan.batchMicros / 1e6 * 1.1;
        std::fprintf(file_, "  %zu rows, about %.0f s\n", rows, seconds);
        std::fflush(file_);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() {
        if (file_ != nullptr) std::fclose(file_);
    }

    void Starting(const zkbench::Row& row) {
        if (file_ == nullptr) return;
        std::fprintf(file_, "  [%zu/%zu] %s\n", ++done_, rows_, row.name.c_str());
        std::fflush(file_);
    }

private:
    std::FILE* file_ = nullptr;
    std::size_t rows_;
    std::size_t done_ = 0;
};

// Every row's files prepared, then one wait past the read cache's freshness
// window for all rows that read settled files: a file changed within it is
// read afresh on every call, whatever the row says it measures.
void SettleFiles(const std::vector<const zkbench::Row*>& rows) {
    bool settle = false;
    for (const zkbench::Row* row : rows) {
        if (!row->settled) continue;
        if (row->setup) row->setup();
        settle = true;
    }
    if (!settle) return;
    std::printf("letting the read files age past the 2 s freshness window (%lu ms)...\n",
                static_cast<unsigned long>(kSettleMs));
    Sleep(kSettleMs);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) return 2;
    setvbuf(stdout, nullptr, _IONBF, 0);

    zktest::RegistrySandbox registry;
    zktest::IniSandbox ini;
    zktest::Module dll("zktirn64.dll");
    if (!dll) {
        std::fprintf(stderr, "zktirn64.dll does not load: %lu\n", GetLastError());
        return 1;
    }
    const zkbench::Context context{registry, ini, dll};
    std::vector<zkbench::Row> rows = zkbench::ExportRows(context);
    for (zkbench::Row& row : zkbench::SupportRows(context)) rows.push_back(std::move(row));

    std::vector<const zkbench::Row*> selected;
    for (const zkbench::Row& row : rows)
        if (options.filter.empty() || row.name.find(options.filter) != std::string::npos ||
            row.group.find(options.filter) != std::string::npos)
            selected.push_back(&row);
    if (!options.check) PrintHeader(options);
    SettleFiles(selected);

    std::vector<zkbench::Measured> results;
    int mismatches = 0;
    Progress progress(options.check ? std::string() : options.progress, selected.size(), options.plan);
    for (const zkbench::Row* row : selected) {
        progress.Starting(*row);
        zkbench::Measured m{row, {}, zkbench::CheckRow(*row)};
        if (m.mismatch.empty() && !options.check) {
            if (row->setup) row->setup();
            m.result = zkbench::MeasurePair(row->measured, row->base, options.plan);
            const std::string after = zkbench::CheckOpens(*row);
            if (!after.empty()) m.mismatch = "after the measurement: " + after;
        }
        if (!m.mismatch.empty()) {
            ++mismatches;
            std::printf("%s: %s\n", row->name.c_str(), m.mismatch.c_str());
        }
        results.push_back(std::move(m));
    }
    if (options.check) {
        std::printf("%zu rows checked, %d with sides that disagree or do not do what the row names\n",
                    results.size(), mismatches);
        return mismatches == 0 ? 0 : 1;
    }
    zkbench::PrintTable(results);
    zkbench::PrintPerMiB(results);
    return zkbench::PrintVerdict(results) == 0 ? 0 : 1;
}
