#!/usr/bin/env bash
# Measures the runner drennet as a whole process:
#   startup   start-up with 10,000 tasks until the summary is written (10 runs)
#   scale     start-up and peak memory at 1, 100, 10,000 and 100,000 tasks,
#             beside reading the same file alone (task_file_floor; 5 runs)
#   idle      resident memory and wake-ups over 10 s with one task far ahead
#             (3 runs)
#   lateness  how late date tasks fire, from the log: 25 one second apart,
#             then ten due in the same second (five times)
#   storm     how late a date fires 5 s after a runner with 25,000 calendar
#             tasks goes on from a stop of 65 s that left all their moments
#             missed, and the status file's size then (one run, 70 s)
#   race      two runners reading 10,000 tasks, started 5 ms apart: how often
#             the later one is the one left (20 rounds)
#   pending   an every-second task beside 1, 10,000 and 100,000 tasks far
#             ahead: how long after each moment its command starts, and the
#             runner's CPU time a second (12 s each)
#   condition wake-ups and CPU time over 30 s of an idle runner with one date
#             task far ahead, and with one condition task waiting for a
#             program that never runs, sampled every 2 s (one run each)
#   programs  how late a date task runs beside 1,000 程序结束后 tasks and
#             10,000 sleeping processes, and the runner's CPU time (one run)
# Each figure is given as the median, least and most over its runs.
# Usage: bench/runner.sh [startup|scale|idle|lateness|storm|race|pending|condition|programs]...
#        (startup, idle, lateness and pending by default)
# Sourced (by bench/table.sh), it sets up the same folder and defines its
# pieces without running any.
# Runs in a temporary folder with a recording `shutdown` first on PATH. The
# copy measured is named drennet-bench: a runner ends every other process of
# its own name, so this keeps it apart from runners started elsewhere.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
drennet=${DRENNET:-$root/build/src/backend/drennet}
[ -x "$drennet" ] || { echo "build the runner first: $drennet" >&2; exit 1; }

# The time zone is pinned as in the tests (unless given): without TZ, glibc
# checks /etc/localtime for changes on every local-time conversion.
export TZ=${TZ:-Asia/Shanghai}

work=$(mktemp -d /tmp/morvane-bench-XXXXXX)
runner=
sleepers=
cleanup() {
    # wait answers 137 for the killed runner; that must not stop the clean-up.
    if [ -n "$runner" ]; then kill -9 "$runner" 2>/dev/null; wait "$runner" 2>/dev/null || true; fi
    if [ -n "$sleepers" ]; then kill -9 "$sleepers" 2>/dev/null; wait "$sleepers" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run"
cp "$drennet" "$work/run/drennet-bench"
# shellcheck source=../tests/kit.sh
. "$root/tests/kit.sh"
use_recorders "$work/bin" "$work/calls"

# Ends the benchmark unless the `shutdown` that PATH finds is the recorder:
# checked again before each start, since the command's start recorder
# takes the first one's place.
recorder_first_on_path() {
    [ "$(command -v shutdown)" = "$work/bin/shutdown" ] ||
        fail "shutdown on PATH is not the recorder; not starting anything"
}
cd "$work/run"

local_time() { date -d "@$1" '+%Y-%m-%d %H:%M:%S'; }

date_task() {
    printf '{"act": ["%s", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "%s"}], "name": "t", "is_enable": true}' \
        "$1" "$2"
}

# Starts a runner with its standard error to a FIFO and returns once the
# summary has `$1` lines; `elapsed` is the time that took in microseconds.
start_runner() {
    local lines=$1 fifo="$work/summary" started finished
    rm -f "$fifo"
    mkfifo "$fifo"
    [ -n "$runner" ] && { kill -9 "$runner" 2>/dev/null; wait "$runner" 2>/dev/null || true; }
    # The shell's own clock: starting `date` would add its start to the time.
    # The shell keeps the FIFO open for reading, so that a line the runner
    # writes after its summary (a moment missed, a warning not shown) does
    # not end it with SIGPIPE.
    exec 4<>"$fifo"
    started=${EPOCHREALTIME/./}
    ./drennet-bench </dev/null >/dev/null 2>"$fifo" &
    runner=$!
    head -n "$lines" <&4 >"$work/summary.txt"
    finished=${EPOCHREALTIME/./}
    elapsed=$((finished - started))
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# "WHAT: median M UNIT, least L, most X over N runs" for the numbers on
# standard input.
report() {
    local what=$1 unit=$2 values
    values=$(cat)
    printf '%s: median %s%s, least %s, most %s over %s runs\n' "$what" \
        "$(median <<<"$values")" "${unit:+ $unit}" "$(sort -n <<<"$values" | head -1)" \
        "$(sort -n <<<"$values" | tail -1)" "$(wc -l <<<"$values")"
}

# `$1` tasks, half dates over the coming years, half calendar patterns of
# the kinds the editor makes.
mixed_tasks() {
    local now
    now=$(date +%s)
    awk -v now="$now" -v n="$1" 'BEGIN {
        printf "["
        for (i = 0; i < n; i++) {
            if (i) printf ", "
            if (i % 2 == 0) {
                cmd = "date -d @" (now + 3600 + i * 3000) " \"+%Y-%m-%d %H:%M:%S\""
                if (i % 200 == 0) { cmd | getline stamp; close(cmd) }
                printf "{\"act\": [\"关机\", {}], \"fac\": [\"倒计时\", {\"trigger\": \"date\", \"run_date\": \"%s\"}], \"name\": \"t%d\", \"is_enable\": true}", stamp, i
            } else {
                printf "{\"act\": [\"重启\", {}], \"fac\": [\"定时\", {\"trigger\": \"cron\", \"day_of_week\": %d, \"hour\": %d, \"minute\": %d}], \"name\": \"t%d\", \"is_enable\": true}", i % 7, i % 24, i % 60, i
            }
        }
        printf "]"
    }'
}

bench_startup() {
    mixed_tasks 10000 >config.json
    local times=()
    for _ in $(seq 11); do
        start_runner 10000
        times+=("$elapsed")
    done
    grep -c ': next ' "$work/summary.txt" | xargs printf 'startup: %s of 10000 tasks scheduled\n'
    # The first run reads the program and the file from the disk.
    printf '%s\n' "${times[@]:1}" | report "startup with 10,000 tasks until the summary is written" us
}

# A field of /proc/PID/status (`$2`, such as VmHWM) in kB.
status_kb() { awk -v field="$2:" '$1 == field {print $2}' "/proc/$1/status"; }

# Writes the mix of `$1` tasks to config.json and runs the runner and the
# floor on it `$2` times (after one more, left out), setting `startups` and
# `floor_times` (us), `peaks`, `resident` and `floor_peaks` (kB): one
# figure a line.
scale_samples() {
    local count=$1 runs=$2 floor=${TASK_FILE_FLOOR:-$root/build/bench/task_file_floor}
    [ -x "$floor" ] || { echo "build the benchmarks first: $floor" >&2; exit 1; }
    cp "$floor" "$work/run/task-file-floor"
    local run deadline said started finished
    mixed_tasks "$count" >config.json
    startups='' peaks='' resident='' floor_times='' floor_peaks=''
    for ((run = 0; run <= runs; run++)); do
        rm -f drennet.status
        start_runner "$count"
        deadline=$(($(date +%s) + 30))
        until [ "$(wc -l 2>/dev/null <drennet.status || echo 0)" -ge $((count + 2)) ]; do
            [ "$(date +%s)" -lt "$deadline" ] || { echo "scale: no status file after 30 s" >&2; exit 1; }
            sleep 0.02
        done
        [ "$run" -eq 0 ] && continue
        startups+="$elapsed"$'\n'
        peaks+="$(status_kb "$runner" VmHWM)"$'\n'
        resident+="$(status_kb "$runner" VmRSS)"$'\n'
        started=${EPOCHREALTIME/./}
        said=$(./task-file-floor)
        finished=${EPOCHREALTIME/./}
        [ "${said%% *}" = "$count" ] || { echo "scale: the floor read $said" >&2; exit 1; }
        floor_times+="$((finished - started))"$'\n'
        floor_peaks+="$(awk '{print $(NF - 1)}' <<<"$said")"$'\n'
    done
    startups=${startups%$'\n'} peaks=${peaks%$'\n'} resident=${resident%$'\n'}
    floor_times=${floor_times%$'\n'} floor_peaks=${floor_peaks%$'\n'}
}

# Start-up and peak memory at 1, 100, 10,000 and 100,000 tasks (the mix of
# startup), beside the floor: task_file_floor, which only reads the same
# file with the runner's reader. The runner's peak is read once the status
# file holds the summary (its writer's copy of the text is then made and
# gone), with what stays resident after it; the floor says its own peak as
# it ends. A markdown table of medians over 5 runs each (after one more,
# left out, that reads the programs and the file from the disk).
bench_scale() {
    local count startups peaks resident floor_times floor_peaks
    echo "| tasks | file | runner: start-up | peak (VmHWM) | resident after | reading alone: time | peak |"
    echo "|---|---|---|---|---|---|---|"
    for count in 1 100 10000 100000; do
        scale_samples "$count" 5
        # Medians of the five runs: times in milliseconds, memory in MB.
        awk -v n="$count" -v bytes="$(wc -c <config.json)" \
            -v t="$(median <<<"$startups")" -v p="$(median <<<"$peaks")" \
            -v r="$(median <<<"$resident")" -v ft="$(median <<<"$floor_times")" \
            -v fp="$(median <<<"$floor_peaks")" 'BEGIN {
            printf "| %d | %.2f MB | %.1f ms | %.1f MB | %.1f MB | %.1f ms | %.1f MB |\n",
                n, bytes / 1048576, t / 1000, p / 1024, r / 1024, ft / 1000, fp / 1024
        }'
    done
}

# Wake-ups are the context switches of each thread of the runner.
switches() {
    local task
    for task in /proc/"$runner"/task/*; do
        awk -v tid="${task##*/}" '/ctxt_switches/ {n += $2} END {print tid, n}' "$task/status"
    done
}

bench_idle() {
    printf '[%s]' "$(date_task 关机 "2099-12-31 23:59:59")" >config.json
    : >"$work/rss"
    : >"$work/woke"
    for _ in 1 2 3; do
        start_runner 1
        sleep 1
        switches >"$work/before"
        sleep 10
        switches >"$work/after"
        awk '/VmRSS/ {print $2}' /proc/"$runner"/status >>"$work/rss"
        # All threads together: the main thread, the timer thread and the
        # action threads.
        join "$work/before" "$work/after" | awk '{n += $3 - $2} END {print n}' >>"$work/woke"
    done
    local threads=(/proc/"$runner"/task/*)
    echo "idle: ${#threads[@]} threads"
    report "idle: resident memory (VmRSS)" kB <"$work/rss"
    report "idle: wake-ups of all threads in 10 s" "" <"$work/woke"
}

# How late each line of the log came, in microseconds, given the moment
# each line was due (one per line, in the file `$1`).
lateness_of_log() {
    local due_file=$1 line stamp fired due
    : >"$work/late"
    exec 3<"$due_file"
    while IFS= read -r line; do
        read -r due <&3
        stamp=${line%%-act_*}
        fired=$(date -d "$stamp" +%s%N)
        echo $(((fired - due * 1000000000) / 1000)) >>"$work/late"
    done <logs
    exec 3<&-
}

report_lateness() {
    local what=$1
    echo "lateness, $what: $(wc -l <"$work/late") firings, $(wc -l <"$work/calls") shutdown calls recorded"
    # A negative least would be early.
    report "lateness, $what" us <"$work/late" | sed 's/ over [0-9]* runs$/ over the firings/'
}

# Runs the tasks of config.json (`$1` of them, the moments due listed in the
# file `$2` in the order they come due) and waits until each has logged.
fire_all() {
    local count=$1 last
    rm -f logs "$work/calls"
    touch "$work/calls"
    start_runner "$count"
    last=$(tail -1 "$2")
    local deadline=$((last + 30))
    while [ "$(wc -l 2>/dev/null <logs || echo 0)" -lt "$count" ] && [ "$(date +%s)" -lt "$deadline" ]; do
        sleep 0.5
    done
    while [ "$(wc -l <"$work/calls")" -lt "$count" ] && [ "$(date +%s)" -lt "$deadline" ]; do
        sleep 0.1
    done
}

bench_lateness() {
    local first count=25 tasks=() i
    first=$(($(date +%s) + 3))
    : >"$work/due"
    for ((i = 0; i < count; i++)); do
        tasks+=("$(date_task 关机 "$(local_time $((first + i)))")")
        echo $((first + i)) >>"$work/due"
    done
    (IFS=,; printf '[%s]' "${tasks[*]}") >config.json
    fire_all "$count" "$work/due"
    lateness_of_log "$work/due"
    report_lateness "25 tasks one second apart"

    # Ten tasks due in the same second, five runs of them.
    : >"$work/late-all"
    for _ in 1 2 3 4 5; do
        tasks=()
        first=$(($(date +%s) + 2))
        : >"$work/due"
        for ((i = 0; i < 10; i++)); do
            tasks+=("$(date_task 关机 "$(local_time "$first")")")
            echo "$first" >>"$work/due"
        done
        (IFS=,; printf '[%s]' "${tasks[*]}") >config.json
        fire_all 10 "$work/due"
        lateness_of_log "$work/due"
        cat "$work/late" >>"$work/late-all"
    done
    mv "$work/late-all" "$work/late"
    report_lateness "10 tasks due in the same second, 5 runs"
}

bench_storm() {
    local storm=25000 now missed_at probe
    now=$(date +%s)
    missed_at=$((now + 4))
    probe=$((missed_at + 66))
    awk -v h="$(date -d "@$missed_at" +%-H)" -v m="$(date -d "@$missed_at" +%-M)" \
        -v s="$(date -d "@$missed_at" +%-S)" -v n="$storm" -v probe="$(local_time "$probe")" 'BEGIN {
        printf "["
        for (i = 0; i < n; i++)
            printf "{\"act\": [\"关机\", {}], \"fac\": [\"定时\", {\"trigger\": \"cron\", \"hour\": %d, \"minute\": %d, \"second\": %d}], \"name\": \"t\", \"is_enable\": true}, ", h, m, s
        printf "{\"act\": [\"重启\", {}], \"fac\": [\"倒计时\", {\"trigger\": \"date\", \"run_date\": \"%s\"}], \"name\": \"probe\", \"is_enable\": true}]", probe
    }' >config.json
    rm -f logs drennet.status "$work/calls"
    touch "$work/calls"
    [ -n "$runner" ] && { kill -9 "$runner" 2>/dev/null; wait "$runner" 2>/dev/null || true; }
    # Standard error to a file: the missed moments go there too, and a pipe
    # that nobody reads any more would end the runner.
    ./drennet-bench </dev/null >/dev/null 2>"$work/storm-errors" &
    runner=$!
    while [ "$(wc -l <"$work/storm-errors")" -le "$storm" ]; do sleep 0.05; done
    kill -STOP "$runner"
    while [ "$(date +%s)" -le $((missed_at + 61)) ]; do sleep 0.1; done
    kill -CONT "$runner"
    local deadline=$((probe + 30))
    while [ ! -s logs ] && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.1; done
    echo "$probe" >"$work/due"
    if [ ! -s logs ]; then
        echo "storm: the date did not run within 30 s of its moment"
        return
    fi
    lateness_of_log "$work/due"
    # The writer thread writes within a quarter of a second of the last line.
    sleep 1
    echo "storm: $storm moments missed at once; the date due 5 s after the runner went on ran" \
        "$(cat "$work/late") us after its moment; drennet.status then holds" \
        "$(wc -l <drennet.status) lines, $(wc -c <drennet.status) bytes" \
        "($(grep -c ': missed ' drennet.status) missed lines kept)"
}

bench_race() {
    local tasks=() i later_won=0 earlier later
    for ((i = 0; i < 10000; i++)); do tasks+=("$(date_task 关机 "2099-12-31 23:59:59")"); done
    (IFS=,; printf '[%s]' "${tasks[*]}") >config.json
    [ -n "$runner" ] && { kill -9 "$runner" 2>/dev/null; wait "$runner" 2>/dev/null || true; }
    runner=
    # The shell's notes on the runners it sees killed go nowhere.
    for _ in $(seq 20); do
        ./drennet-bench </dev/null >/dev/null 2>"$work/earlier" &
        earlier=$!
        sleep 0.005
        ./drennet-bench </dev/null >/dev/null 2>"$work/later" &
        later=$!
        # The later one writes its summary once it has ended the earlier one.
        while kill -0 "$later" 2>/dev/null && ! grep -q '^task 9999:' "$work/later"; do sleep 0.01; done
        for _ in $(seq 100); do kill -0 "$earlier" 2>/dev/null || break; sleep 0.05; done
        if kill -0 "$later" 2>/dev/null && ! kill -0 "$earlier" 2>/dev/null; then
            later_won=$((later_won + 1))
        fi
        kill -9 "$earlier" "$later" 2>/dev/null || true
        wait "$earlier" "$later" || true
    done 2>/dev/null
    echo "race: started 5 ms apart with 10,000 tasks each, the later start won $later_won of 20"
}

# The command's start is taken by a recorder of its own, a small compiled
# program that reads the clock as it starts: a shell script would add its
# own start-up to every figure, and it is linked statically, so that loading
# shared libraries adds nothing either.
command_start_recorder() {
    cat >"$work/recorder.c" <<EOF
#include <stdio.h>
#include <time.h>
int main(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    FILE* out = fopen("$work/starts", "a");
    if (!out) return 1;
    fprintf(out, "%ld %09ld\\n", (long)now.tv_sec, now.tv_nsec);
    return fclose(out) != 0;
}
EOF
    cc -O2 -static -o "$work/bin/shutdown" "$work/recorder.c"
    recorder_first_on_path
}

# CPU time of all the runner's threads so far, in nanoseconds.
cpu_ns() { cat /proc/"$runner"/task/*/schedstat | awk '{n += $1} END {print n}'; }

# An every-second 关机 task beside `$1` date tasks far ahead, as config.json.
pending_config() {
    local every='{"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "second": "*"}], "name": "每秒", "is_enable": true}'
    awk -v every="$every" -v n="$1" 'BEGIN {
        printf "[%s", every
        for (i = 0; i < n; i++)
            printf ", {\"act\": [\"重启\", {}], \"fac\": [\"倒计时\", {\"trigger\": \"date\", \"run_date\": \"2099-12-31 23:59:59\"}], \"name\": \"t%d\", \"is_enable\": true}", i
        printf "]"
    }' >config.json
}

bench_pending() {
    command_start_recorder
    local pending before after
    for pending in 1 10000 100000; do
        pending_config "$pending"
        rm -f logs
        start_runner $((pending + 1))
        # The seconds just after the start-up are left out.
        sleep 2
        : >"$work/starts"
        before=$(cpu_ns)
        sleep 12
        after=$(cpu_ns)
        kill -9 "$runner"
        wait "$runner" 2>/dev/null || true
        runner=
        awk '{print int($2 / 1000)}' "$work/starts" |
            report "command start after its moment, $pending pending" us |
            sed 's/ over [0-9]* runs$/ over the firings/'
        awk -v ns=$((after - before)) -v n="$pending" \
            'BEGIN {printf "CPU of an every-second task, %d pending: %.3f ms a second (12 s)\n", n, ns / 12e6}'
    done
}

bench_condition() {
    local condition='{"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", "condition": "program_ended", "program": "morvane-bench-never-runs"}], "name": "c", "is_enable": true}'
    local kind config before after cpu_before cpu_after
    for kind in "no condition task" "one condition task"; do
        config="[$(date_task 关机 "2099-12-31 23:59:59")]"
        [ "$kind" = "one condition task" ] && config="[$condition]"
        printf '%s' "$config" >config.json
        start_runner 1
        sleep 1
        switches >"$work/before"
        cpu_before=$(cpu_ns)
        sleep 30
        switches >"$work/after"
        cpu_after=$(cpu_ns)
        join "$work/before" "$work/after" | awk -v kind="$kind" \
            '{n += $3 - $2} END {printf "condition: %s: %d wake-ups of all threads in 30 s\n", kind, n}'
        awk -v ns=$((cpu_after - cpu_before)) -v kind="$kind" \
            'BEGIN {printf "condition: %s: CPU %.3f ms in 30 s\n", kind, ns / 1e6}'
    done
}

# 1,000 程序结束后 tasks whose programs never run, beside
# MORVANE_BENCH_PROCESSES (10,000) sleeping processes of the bench's own,
# and a date task due 20 s after the start: how late its log line says it
# ran (the moment itself when the timer thread handed it out in time), and
# the runner's CPU time until then. A runner that looks at the process list
# on its timer thread misses the date: that is said after 70 s.
bench_programs() {
    local processes=${MORVANE_BENCH_PROCESSES:-10000} due cpu_before cpu_after children=0
    cat >"$work/sleepers.c" <<'EOF'
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>
int main(int argc, char** argv) {
    int n = argc > 1 ? atoi(argv[1]) : 0;
    for (int i = 0; i < n; ++i) {
        pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (;;) pause();
        }
        if (child < 0) return 1;
    }
    for (;;) pause();
}
EOF
    cc -O2 -o "$work/morvane-bench-sleepers" "$work/sleepers.c"
    "$work/morvane-bench-sleepers" "$processes" &
    sleepers=$!
    while [ "$children" -lt "$processes" ] && kill -0 "$sleepers" 2>/dev/null; do
        sleep 0.2
        children=$(wc -w <"/proc/$sleepers/task/$sleepers/children")
    done
    due=$(($(date +%s) + 20))
    awk -v date="$(date_task 关机 "$(local_time "$due")")" 'BEGIN {
        printf "[%s", date
        for (i = 0; i < 1000; i++)
            printf ", {\"act\": [\"关机\", {}], \"fac\": [\"自定义\", {\"trigger\": \"condition\", \"condition\": \"program_ended\", \"program\": \"morvane-bench-never-%d\"}], \"name\": \"c%d\", \"is_enable\": true}", i, i
        printf "]"
    }' >config.json
    echo "$due" >"$work/due"
    rm -f logs
    : >"$work/calls"
    start_runner 1001
    # The whole process's time, of the threads that have ended too (the
    # warning's), in clock ticks.
    cpu_before=$(awk '{print $14 + $15}' "/proc/$runner/stat")
    while ! [ -s logs ] && [ "$(date +%s)" -lt $((due + 70)) ]; do sleep 0.2; done
    cpu_after=$(awk '{print $14 + $15}' "/proc/$runner/stat")
    if [ -s logs ]; then
        lateness_of_log "$work/due"
        echo "programs: $children processes, 1000 program tasks: the date ran $(cat "$work/late") us after its moment"
    else
        echo "programs: $children processes, 1000 program tasks: the date had not run 70 s after its moment"
    fi
    awk -v ticks=$((cpu_after - cpu_before)) -v hz="$(getconf CLK_TCK)" -v s=$(($(date +%s) - due + 20)) \
        'BEGIN {printf "programs: the runner'"'"'s CPU time %.0f ms in its first %d s\n", ticks * 1000 / hz, s}'
    kill -9 "$sleepers"
    wait "$sleepers" 2>/dev/null || true
    sleepers=
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0
for part in "${@:-startup idle lateness pending}"; do
    for name in $part; do "bench_$name"; done
done
