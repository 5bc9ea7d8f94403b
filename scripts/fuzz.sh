#!/usr/bin/env bash
# Builds the libFuzzer harnesses (tests/fuzz) with clang in build-fuzz/ and
# runs each, side by side, from its seed corpus in tests/fuzz/corpus/:
#
#   scripts/fuzz.sh            30 seconds each
#   scripts/fuzz.sh --long     10 minutes each
#   scripts/fuzz.sh SECONDS    that long each
#   scripts/fuzz.sh SECONDS HARNESS...   only those
#
# Fails when a harness finds an input that crashes or breaks one of its
# properties; the input is kept in build-fuzz/findings/HARNESS/, and
# `build-fuzz/tests/fuzz/HARNESS FILE` runs it again. What each run added to
# the corpus stays in build-fuzz/corpus/ for the next run. Without clang's
# fuzzer runtime (Debian's libclang-rt-14-dev) it says so and does nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
build=$root/build-fuzz
# The fuzz preset builds these.
harnesses=(fuzz_task_file fuzz_trigger fuzz_status_line fuzz_config fuzz_runner_status)

case "${1:-}" in
    "") seconds=30 ;;
    --long) seconds=600 ;;
    *[!0-9]* | 0) echo "usage: $0 [--long | SECONDS [HARNESS...]]" >&2; exit 2 ;;
    *) seconds=$1 ;;
esac
if [ $# -gt 1 ]; then
    for wanted in "${@:2}"; do
        [[ " ${harnesses[*]} " == *" $wanted "* ]] || { echo "fuzz: no harness $wanted" >&2; exit 2; }
    done
    harnesses=("${@:2}")
fi

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
if ! command -v clang++ >/dev/null ||
    ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    echo "fuzz: clang++ with its fuzzer runtime is not installed; the harnesses were not run" >&2
    exit 0
fi

build_preset "$root" fuzz -j "$(($(nproc) < 8 ? $(nproc) : 8))"

pids=()
for harness in "${harnesses[@]}"; do
    mkdir -p "$build/corpus/$harness" "$build/findings/$harness" "$build/logs"
    options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
             -artifact_prefix="$build/findings/$harness/")
    case $harness in fuzz_trigger | fuzz_status_line | fuzz_runner_status) ;; *) options+=(-dict="$root/tests/fuzz/json.dict") ;; esac
    # New inputs go to the first folder; the seeds in the tree stay as they are.
    "$build/tests/fuzz/$harness" "${options[@]}" "$build/corpus/$harness" \
        "$root/tests/fuzz/corpus/$harness" >"$build/logs/$harness.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!harnesses[@]}"; do
    harness=${harnesses[$i]}
    log=$build/logs/$harness.log
    if wait "${pids[$i]}"; then
        # The last status line holds the coverage: cov: edges, ft: features.
        status=$(grep -E '^#[0-9]+' "$log" | tail -1)
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")
        ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")
        corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$status")
        echo "fuzz: $harness: $runs runs in ${seconds} s, $rate exec/s, cov: $cov ft: $ft, corpus $corpus"
    else
        failed=1
        echo "fuzz: $harness FAILED (log: $log):" >&2
        # The report, with only the stack frames in this project's code.
        grep -v -E '^#[0-9]+|NEW_FUNC|^INFO:|^ +#[0-9]+ ' "$log" | cut -c1-300 | tail -20 >&2
        grep -E "^ +#[0-9]+ .*$root/(src|tests)/" "$log" | head -12 | cut -c1-300 >&2
    fi
done
exit $failed
