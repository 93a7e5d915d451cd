// How long system_info takes. It reads /proc/meminfo afresh on every call, so this is the cost
// the page pays each time it asks; the aim is a median of at most one millisecond.

#include <benchmark/benchmark.h>

#include "core/system_info.hpp"

namespace {

void BM_SystemInfoCommand(benchmark::State& state) {
    const nlohmann::json no_args = nlohmann::json::object();
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvex::system_info_command(no_args));
    }
}
BENCHMARK(BM_SystemInfoCommand)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// The parsing alone, on a text the size of a real /proc/meminfo, to tell it apart from the
// cost of the kernel producing the file.
void BM_ParseMeminfo(benchmark::State& state) {
    std::string text =
        "MemTotal:       16384000 kB\nMemFree:         1234567 kB\n"
        "MemAvailable:    8123456 kB\n";
    while (text.size() < 1500) {
        text += "Committed_AS:   12345678 kB\n";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvex::parse_meminfo(text));
    }
}
BENCHMARK(BM_ParseMeminfo)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
