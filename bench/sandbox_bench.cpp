// End-to-end cost of script_execute's sandbox for a trivial script, "2 + 2": helper start-up,
// handing over the script, evaluation, the answer and reaping the helper. Each repetition is one
// call, so the "median" row is the median of single calls.
//
// Three situations:
//   Cold          prestart off: every call starts its helper and waits for the engine's start-up.
//   Prestarted    a helper was started ahead of need and had time to get ready, as when scripts
//                 come from a person or a page rather than a tight loop.
//   BackToBack    prestart on, calls one right after the other: each call finds the helper that
//                 the previous call asked for still starting, so it waits for the rest of it.

#include <chrono>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/sandbox.hpp"

namespace {

using namespace std::chrono_literals;

const std::filesystem::path kHelper = QUORVEX_SANDBOX_HELPER;

// Long enough for a prestarted helper to finish its start-up on a loaded machine.
constexpr auto kTimeToGetReady = 150ms;

void check_answer(benchmark::State& state) {
    const auto answer = quorvex::sandbox::run_script("2 + 2", kHelper);
    if (!answer || *answer != "4") {
        state.SkipWithError("the sandbox did not answer 4");
    }
}

void BM_TwoPlusTwo_Cold(benchmark::State& state) {
    quorvex::sandbox::set_helper_prestart(false);
    for (auto _ : state) {
        check_answer(state);
    }
    quorvex::sandbox::set_helper_prestart(true);
}

void BM_TwoPlusTwo_Prestarted(benchmark::State& state) {
    quorvex::sandbox::set_helper_prestart(true);
    for (auto _ : state) {
        state.PauseTiming();
        quorvex::sandbox::prestart_helper(kHelper);
        std::this_thread::sleep_for(kTimeToGetReady);
        state.ResumeTiming();
        check_answer(state);
    }
}

void BM_TwoPlusTwo_BackToBack(benchmark::State& state) {
    quorvex::sandbox::set_helper_prestart(true);
    for (auto _ : state) {
        check_answer(state);
    }
}

void single_calls(benchmark::internal::Benchmark* benchmark) {
    benchmark->Iterations(1)->Repetitions(40)->ReportAggregatesOnly(true)->UseRealTime()->Unit(
        benchmark::kMillisecond);
}

BENCHMARK(BM_TwoPlusTwo_Cold)->Apply(single_calls);
BENCHMARK(BM_TwoPlusTwo_Prestarted)->Apply(single_calls);
BENCHMARK(BM_TwoPlusTwo_BackToBack)->Apply(single_calls);

}  // namespace

BENCHMARK_MAIN();
