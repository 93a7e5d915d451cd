#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer)
# into build-fuzz, replays every seed corpus and every past finding, then fuzzes each target for
# QUORVEX_FUZZ_SECONDS seconds (30 unless set). Names given as arguments limit the run to those
# targets (url, address, bridge, engine_config). A finding stops the script with a failure; the
# input that caused it is kept in build-fuzz/findings/, to be added to fuzz/regressions/<target>/
# once the fault is mended. What the fuzzer learns is kept in build-fuzz/corpus/, so that the
# next run goes on from there; the seed corpora in the tree are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

QUORVEX_BUILD_DIR=build-fuzz QUORVEX_BUILD_TYPE=RelWithDebInfo \
    QUORVEX_CMAKE_ARGS="-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DQUORVEX_FUZZ=ON" \
    scripts/setup.sh

seconds=${QUORVEX_FUZZ_SECONDS:-30}
targets=("$@")
((${#targets[@]} > 0)) || targets=(url address bridge engine_config)
# Leaks are real findings for the parsers, and the whole input is what a page or a file gives.
options=(-max_len=65536 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one fuzzer with its output in a log; on failure the end of the log is shown and the
# script stops.
run_logged() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        tail -n 80 "$log"
        echo "== $target: FAILED (whole output in $log)"
        exit 1
    fi
    grep -E '^(INFO: (seed corpus|Done)|#[0-9]+ +DONE|stat::number_of_executed_units)' "$log" || true
}

for target in "${targets[@]}"; do
    fuzzer=build-fuzz/fuzz/fuzz_$target
    seeds=fuzz/corpus/$target
    regressions=fuzz/regressions/$target
    learned=build-fuzz/corpus/$target
    findings=build-fuzz/findings/$target
    mkdir -p "$learned" "$findings"
    replay=("$seeds")
    [[ -d "$regressions" ]] && replay+=("$regressions")
    echo "== $target: replaying ${replay[*]}"
    run_logged "build-fuzz/$target-replay.log" "$fuzzer" "${options[@]}" -runs=0 "${replay[@]}"
    echo "== $target: fuzzing for $seconds s"
    run_logged "build-fuzz/$target-fuzz.log" "$fuzzer" "${options[@]}" \
        -max_total_time="$seconds" -artifact_prefix="$findings/" "$learned" "${replay[@]}"
done
echo "fuzzing: ${#targets[@]} targets, no finding"
