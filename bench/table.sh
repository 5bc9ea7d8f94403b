#!/usr/bin/env bash
# The figures that matter, each beside its floor or its peer, measured in one
# run and printed as the Markdown table of the README's Benchmarks section:
#   - the CPU time a second of an every-second task (beside one date task far
#     ahead): the runner beside the peer, bench/peer_scheduler.py, the same
#     tasks on a general scheduling library (APScheduler)
#   - how long after its moment the command starts: the runner beside the C
#     floor, build/bench/command_start_floor (a timerfd, a spin, posix_spawn),
#     and the peer; each start taken by runner.sh's compiled recorder
#   - start-up and peak memory at 1, 100, 10,000 and 100,000 tasks beside
#     reading and parsing the file alone (runner.sh scale's measurement)
#   - the warning's decision to a painted window, natively and under wine,
#     from bench/notice_decision.sh where there is one
# Every figure is the median (least–most) over its seconds, firings or runs.
# Usage: bench/table.sh [--quick] [every-second|scale|notice]...
#        (all three by default; --quick: 6 s and 2 runs instead of 12 s and
#        5 runs, for a try)
# Runs in a PID namespace of its own, in runner.sh's folder, with its
# recording `shutdown` first on PATH; the runner's copy is named
# drennet-bench, and the peer and the floor are given the recorder's own
# path once PATH is checked to find it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../scripts/deps.sh
. "$here/../scripts/deps.sh"
ensure_packages "${bench_packages[@]}"

# shellcheck source=../tests/kit.sh
. "$here/../tests/kit.sh"
# A runner ends every other process of its name that it can see: in a PID
# namespace of its own, this one neither ends nor is ended by the copy of a
# benchmark run beside it.
again_in_own_pid_namespace "$@"

seconds=12 runs=5 notice_runs=10
if [ "${1:-}" = --quick ]; then
    seconds=6 runs=2 notice_runs=3
    shift
fi
parts=("$@")
[ $# -gt 0 ] || parts=(every-second scale notice)
for part in "${parts[@]}"; do
    case $part in
        every-second | scale | notice) ;;
        *) echo "usage: bench/table.sh [--quick] [every-second|scale|notice]..." >&2; exit 2 ;;
    esac
done

# shellcheck source=runner.sh
. "$here/runner.sh"
floor=${COMMAND_START_FLOOR:-$root/build/bench/command_start_floor}
sampler=${CPU_EACH_SECOND:-$root/build/bench/cpu_each_second}
for program in "$floor" "$sampler"; do
    [ -x "$program" ] || { echo "build the benchmarks first: $program" >&2; exit 1; }
done

peer=
trap '[ -z "$peer" ] || { kill -9 "$peer"; wait "$peer"; } 2>/dev/null; cleanup' EXIT

# "M UNIT (L–H)" for the numbers on standard input, each divided by `$1`
# and written with `$3` decimals.
spread() {
    local values
    values=$(cat)
    awk -v m="$(median <<<"$values")" -v l="$(sort -n <<<"$values" | head -1)" \
        -v h="$(sort -n <<<"$values" | tail -1)" -v d="$1" -v unit="$2" -v f="%.$3f" \
        'BEGIN {printf f " %s (" f "–" f ")", m / d, unit, l / d, h / d}'
}

row() { printf '| %s | %s | %s | %s |\n' "$@"; }

# 100000 as 100,000.
with_commas() { sed -E ':again; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; t again' <<<"$1"; }

# "1 task", "100 tasks".
tasks() { if [ "$1" -eq 1 ]; then echo "1 task"; else echo "$(with_commas "$1") tasks"; fi; }

# The CPU time of process `$1` in each of `seconds` seconds (ns, in
# $work/cpu-$2) and the starts of its commands (in $work/starts-$2); then
# it is ended. The seconds just after its start-up are left out.
sample_and_end() {
    sleep 2
    : >"$work/starts"
    "$sampler" "$1" "$seconds" >"$work/cpu-$2"
    kill -9 "$1"
    wait "$1" 2>/dev/null || true
    mv "$work/starts" "$work/starts-$2"
}

# The runner with an every-second task beside one date task far ahead.
every_second_runner() {
    pending_config 1
    rm -f logs
    recorder_first_on_path
    start_runner 2
    sample_and_end "$runner" runner
    runner=
}

# The peer on the same config.json.
every_second_peer() {
    local deadline=$(($(date +%s) + 60))
    rm -f logs
    recorder_first_on_path
    /usr/bin/python3 "$here/peer_scheduler.py" "$work/bin/shutdown" >"$work/peer-said" \
        2>"$work/peer-errors" &
    peer=$!
    until grep -q '^scheduled 2 tasks' "$work/peer-said"; do
        if ! kill -0 "$peer" 2>/dev/null || [ "$(date +%s)" -ge "$deadline" ]; then
            echo "the peer did not schedule its tasks:" >&2
            cat "$work/peer-errors" >&2
            exit 1
        fi
        sleep 0.05
    done
    sample_and_end "$peer" peer
    peer=
}

every_second_floor() {
    recorder_first_on_path
    : >"$work/starts"
    "$floor" "$seconds" "$work/bin/shutdown"
    mv "$work/starts" "$work/starts-floor"
}

every_second_rows() {
    row "CPU time a second, an every-second task ($seconds s)" \
        "$(spread 1e6 ms 2 <"$work/cpu-runner")" "the peer (APScheduler)" \
        "$(spread 1e6 ms 2 <"$work/cpu-peer")"
    local who
    for who in runner floor peer; do
        awk '{print int($2 / 1000)}' "$work/starts-$who" >"$work/late-$who"
    done
    row "the command's start after its moment (each firing over $seconds s)" \
        "$(spread 1e3 ms 2 <"$work/late-runner")" \
        "the C floor (timerfd, spin, posix_spawn)" "$(spread 1e3 ms 2 <"$work/late-floor")"
    row "the same" "as above" "the peer (APScheduler)" "$(spread 1e3 ms 2 <"$work/late-peer")"
}

scale_rows() {
    local count startups peaks resident floor_times floor_peaks size
    for count in 1 100 10000 100000; do
        scale_samples "$count" "$runs"
        size=$(awk -v b="$(wc -c <config.json)" 'BEGIN {printf "%.2f MB", b / 1048576}')
        row "start-up, $(tasks "$count") ($size), to the summary" \
            "$(spread 1e3 ms 1 <<<"$startups")" "reading and parsing the file alone" \
            "$(spread 1e3 ms 1 <<<"$floor_times")"
        row "peak memory (VmHWM), $(tasks "$count")" \
            "$(spread 1024 MB 1 <<<"$peaks")" "reading and parsing the file alone" \
            "$(spread 1024 MB 1 <<<"$floor_peaks")"
    done
}

# bench/notice_decision.sh prints "notice SIDE VARIANT: median X ms (L–H),
# peak Y MB" lines; each becomes a row.
notice_rows() {
    local side said line found
    for side in native wine; do
        found=
        if [ -x "$here/notice_decision.sh" ]; then
            said=$("$here/notice_decision.sh" "$side" "$notice_runs" || true)
            while IFS= read -r line; do
                [[ $line =~ ^notice\ $side\ (.*):\ median\ (.*)$ ]] || continue
                row "the warning, decision to painted window, $side: ${BASH_REMATCH[1]}" \
                    "${BASH_REMATCH[2]}" "" ""
                found=1
            done <<<"$said"
        fi
        [ -n "$found" ] || row "the warning, decision to painted window, $side" "not measured" "" ""
    done
}

load_average() { cut -d' ' -f1-3 /proc/loadavg; }

load_before=$(load_average)
{
    row "Figure" "Morvane: median (least–most)" "beside it" "median (least–most)"
    row "---" "---" "---" "---"
    for part in "${parts[@]}"; do
        case $part in
            every-second)
                command_start_recorder
                every_second_runner
                every_second_floor
                every_second_peer
                every_second_rows
                ;;
            scale) scale_rows ;;
            notice) notice_rows ;;
        esac
    done
} >"$work/table"
printf '%s, %s cores, %s; load average %s at the start, %s at the end:\n\n' \
    "$(date -u '+%Y-%m-%d %H:%M UTC')" "$(nproc)" \
    "$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)" "$load_before" "$(load_average)"
cat "$work/table"
