// How fast the URL parser is: domain to ASCII on very long hosts, where the cost must grow in
// step with the length of the host, and parsing throughput over every input of the shared URL
// conformance suite, which mixes the common cases with the odd ones.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/url/host.hpp"
#include "core/url/url.hpp"
#include "support/url_conformance.hpp"

namespace {

// A host of repeated KA, VIRAMA, ZERO WIDTH JOINER: one long label in which every joiner needs
// the context check, which is what made the old conversion grow faster than the host.
std::u32string long_joiner_host(std::size_t utf8_bytes) {
    constexpr std::u32string_view kUnit = U"\u0915\u094D\u200D";  // nine bytes in UTF-8
    std::u32string host;
    for (std::size_t size = 0; size < utf8_bytes; size += 9) {
        host += kUnit;
    }
    return host;
}

void BM_DomainToAsciiLongHost(benchmark::State& state) {
    const std::u32string host = long_joiner_host(static_cast<std::size_t>(state.range(0)));
    // Reported rather than required, so that a conversion which wrongly refuses the host still
    // shows what the refusal costs.
    state.counters["converted"] = quorvex::url::domain_to_ascii(host).has_value() ? 1 : 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvex::url::domain_to_ascii(host));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DomainToAsciiLongHost)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond);

// Every (input, base) pair of the URL conformance suite.
std::vector<std::pair<std::string, std::string>> conformance_inputs() {
    const auto data = quorvex::test::load_conformance_file("urltestdata.json");
    std::vector<std::pair<std::string, std::string>> inputs;
    if (!data) {
        return inputs;
    }
    for (const auto& entry : *data) {
        if (!entry.is_object()) {
            continue;
        }
        const auto& base = entry["base"];
        inputs.emplace_back(entry["input"].get<std::string>(),
                            base.is_string() ? base.get<std::string>() : std::string());
    }
    return inputs;
}

void BM_ParseConformanceInputs(benchmark::State& state) {
    const auto inputs = conformance_inputs();
    if (inputs.empty()) {
        state.SkipWithError("the conformance data was not found");
        return;
    }
    for (auto _ : state) {
        for (const auto& [input, base_text] : inputs) {
            if (base_text.empty()) {
                benchmark::DoNotOptimize(quorvex::url::parse(input));
                continue;
            }
            const auto base = quorvex::url::parse(base_text);
            benchmark::DoNotOptimize(quorvex::url::parse(input, base ? &*base : nullptr));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_ParseConformanceInputs)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
