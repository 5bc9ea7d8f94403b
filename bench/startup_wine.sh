#!/usr/bin/env bash
# startup_wine.sh [BUILD-WIN] [RUNS]
# Start-up time of the Windows runner under wine: from starting drennet.exe
# until its standard-error summary holds a line for every task, with 5 and
# with 10,000 tasks, RUNS times each (default 10); prints the median and the
# fastest. A program that only starts and exits is timed the same way, to
# show what wine itself costs per start. Run after scripts/test.sh, not while
# tests run: every runner ends the other drennet.exe processes in the prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-win}" && pwd)
runs=${2:-10}
# shellcheck source=wine_bench.sh
. "$root/bench/wine_bench.sh" "$build"
wine_run() { "$root/scripts/wine-run.sh" "$prefix" "$@"; }

work=$(mktemp -d)
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$runner" "$work/drennet.exe"

# No task here comes due, and the system folder's shutdown.exe must be the
# recorder all the same before any runner starts.
wine_run "$recorder" 2>/dev/null || true
cp "$recorder" "$prefix/drive_c/windows/system32/shutdown.exe"
record=$work/shutdown-calls
MORVANE_SHUTDOWN_RECORD='Z:'${record//\//\\} wine_run 'C:\windows\system32\shutdown.exe' probe
[ "$(cat "$record" 2>/dev/null)" = probe ] || { echo "shutdown.exe is not the recorder" >&2; exit 1; }

now_ns() { date +%s%N; }

# Half date tasks far ahead, half calendar patterns, as the editor writes them.
write_tasks() {
    local count=$1 i
    {
        printf '['
        for ((i = 0; i < count; i++)); do
            [ "$i" -gt 0 ] && printf ', '
            if ((i % 2 == 0)); then
                printf '{"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2099-01-01 00:00:00"}], "name": "关机->倒计时", "is_enable": true}'
            else
                printf '{"act": ["重启", {}], "fac": ["定时", {"trigger": "cron", "hour": 23, "minute": 30}], "name": "重启->定时", "is_enable": true}'
            fi
        done
        printf ']'
    } >"$work/config.json"
}

report() {
    local label=$1
    shift
    printf '%s\n' "$@" | sort -n | awk -v label="$label" '
        { t[NR] = $1 }
        END { printf "%-36s median %7.1f ms   fastest %7.1f ms   (%d runs)\n",
                     label, t[int((NR + 1) / 2)] / 1e6, t[1] / 1e6, NR }'
}

times=()
for ((run = 0; run < runs; run++)); do
    start=$(now_ns)
    wine_run "$recorder" 2>/dev/null || true
    times+=($(($(now_ns) - start)))
done
report "wine start and exit of a program" "${times[@]}"

for tasks in 5 10000; do
    write_tasks "$tasks"
    times=()
    for ((run = 0; run < runs; run++)); do
        errors=$work/errors
        : >"$errors"
        start=$(now_ns)
        (cd "$work" && exec "$root/scripts/wine-run.sh" "$prefix" ./drennet.exe 2>"$errors") &
        pid=$!
        until [ "$(grep -c '^task ' "$errors")" -ge "$tasks" ]; do
            if ! kill -0 "$pid" 2>/dev/null || (($(now_ns) - start > 60000000000)); then
                echo "no summary for $tasks tasks:" >&2
                head -c 2000 "$errors" >&2
                exit 1
            fi
            sleep 0.002
        done
        times+=($(($(now_ns) - start)))
        kill "$pid"
        wait "$pid" 2>/dev/null || true
    done
    report "drennet.exe summary, $tasks tasks" "${times[@]}"
done
[ ! -s "$record" ] || [ "$(cat "$record")" = probe ] || echo "unexpected shutdown calls: $(cat "$record")" >&2
