// Throughput of the INI core, natively: the text check, finding a key and
// editing one, on the same generated files the Windows benchmark reads. Every
// operation scans the bytes from the start, so throughput is bytes of file
// per second; a key near the end is the whole-file case.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "ini_document.h"
#include "ini_files.h"

namespace {

constexpr std::size_t kSizes[] = {64 * 1024, 1024 * 1024};

const zkbench::GeneratedIni& File(std::size_t bytes) {
    static const zkbench::GeneratedIni small = zkbench::MakeIniOfSize(kSizes[0]);
    static const zkbench::GeneratedIni large = zkbench::MakeIniOfSize(kSizes[1]);
    return bytes == kSizes[0] ? small : large;
}

const std::string& Section(const zkbench::GeneratedIni& ini, bool nearEnd) {
    return nearEnd ? ini.lastSection : ini.firstSection;
}

// Bytes of file per second, where the whole file is scanned; a key near the
// start is found after a few lines, and there only the time says anything.
void Throughput(benchmark::State& state, std::size_t bytes, bool wholeFile = true) {
    if (wholeFile)
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void CheckText(benchmark::State& state) {
    const auto& ini = File(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(zkini::CheckText(ini.bytes));
    Throughput(state, ini.bytes.size());
}

void FindValue(benchmark::State& state) {
    const auto& ini = File(static_cast<std::size_t>(state.range(0)));
    const std::string& section = Section(ini, state.range(1) != 0);
    for (auto _ : state) {
        auto found = zkini::FindValue(ini.bytes, section, zkbench::kTextKey);
        benchmark::DoNotOptimize(found);
        if (found.status != zkini::FindStatus::Found) state.SkipWithError("key not found");
    }
    Throughput(state, ini.bytes.size(), state.range(1) != 0);
}

void SetValue(benchmark::State& state) {
    const auto& ini = File(static_cast<std::size_t>(state.range(0)));
    const std::string& section = Section(ini, state.range(1) != 0);
    std::string out;
    out.reserve(ini.bytes.size() + 64);
    for (auto _ : state) {
        auto result = zkini::SetValue(ini.bytes, section, zkbench::kTextKey, "a value written by the benchmark",
                                      zkini::ValueStyle::ProfileQuotes, out);
        benchmark::DoNotOptimize(out.data());
        if (result != zkini::EditResult::Changed) state.SkipWithError("edit refused");
    }
    Throughput(state, ini.bytes.size(), state.range(1) != 0);
}

// The edit as the support library makes it: a splice of the bytes read,
// without a copy of the file.
void SetValueSplice(benchmark::State& state) {
    const auto& ini = File(static_cast<std::size_t>(state.range(0)));
    const std::string& section = Section(ini, state.range(1) != 0);
    zkini::Splice splice;
    for (auto _ : state) {
        auto result = zkini::SetValue(ini.bytes, section, zkbench::kTextKey, "a value written by the benchmark",
                                      zkini::ValueStyle::ProfileQuotes, splice);
        benchmark::DoNotOptimize(splice.inserted.data());
        if (result != zkini::EditResult::Changed) state.SkipWithError("edit refused");
    }
    Throughput(state, ini.bytes.size(), state.range(1) != 0);
}

void RemoveKey(benchmark::State& state) {
    const auto& ini = File(static_cast<std::size_t>(state.range(0)));
    const std::string& section = Section(ini, state.range(1) != 0);
    std::string out;
    out.reserve(ini.bytes.size());
    for (auto _ : state) {
        auto result = zkini::RemoveKey(ini.bytes, section, zkbench::kTextKey, out);
        benchmark::DoNotOptimize(out.data());
        if (result != zkini::EditResult::Changed) state.SkipWithError("edit refused");
    }
    Throughput(state, ini.bytes.size(), state.range(1) != 0);
}

// Arguments: file size, key near the end (1) or the start (0).
void Shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "near_end"});
    for (std::size_t size : kSizes)
        for (int nearEnd : {0, 1}) b->Args({static_cast<int64_t>(size), nearEnd});
}

BENCHMARK(CheckText)->ArgName("bytes")->Arg(kSizes[0])->Arg(kSizes[1]);
BENCHMARK(FindValue)->Apply(Shapes);
BENCHMARK(SetValue)->Apply(Shapes);
BENCHMARK(SetValueSplice)->Apply(Shapes);
BENCHMARK(RemoveKey)->Apply(Shapes);

}  // namespace

BENCHMARK_MAIN();
