#!/usr/bin/env bash
# idle_wine.sh [BUILD-WIN]
# Resident memory of the Windows runner idling under wine with one task far
# ahead, as Linux sees it: the wine process that runs drennet.exe (its
# VmRSS, which counts wine's own libraries and the Windows system DLLs that
# wine loads into every program, besides drennet.exe itself), split by what
# is mapped. Wine copies the sections of a program whose file layout is not
# page-aligned, as the cross compiler's is, into anonymous memory, so
# drennet.exe's own code counts there. The wine server, which every program
# of the prefix shares, is not counted.
# Run after scripts/test.sh, not while tests run: every runner ends the
# other drennet.exe processes in the prefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-win}" && pwd)
# shellcheck source=wine_bench.sh
. "$root/bench/wine_bench.sh" "$build"
work=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$runner" "$work/drennet.exe"

# No task here comes due, and the system folder's shutdown.exe must be the
# recorder all the same before the runner starts.
"$root/scripts/wine-run.sh" "$prefix" "$recorder" 2>/dev/null || true
cp "$recorder" "$prefix/drive_c/windows/system32/shutdown.exe"
record=$work/shutdown-calls
MORVANE_SHUTDOWN_RECORD='Z:'${record//\//\\} "$root/scripts/wine-run.sh" "$prefix" \
    'C:\windows\system32\shutdown.exe' probe
[ "$(cat "$record" 2>/dev/null)" = probe ] || { echo "shutdown.exe is not the recorder" >&2; exit 1; }

printf '[{"act": ["关机", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "2099-12-31 23:59:59"}], "name": "t", "is_enable": true}]' \
    >"$work/config.json"
(cd "$work" && exec "$root/scripts/wine-run.sh" "$prefix" ./drennet.exe 2>"$work/errors") &
pid=$!
for _ in $(seq 300); do
    grep -q '^task 0: next' "$work/errors" 2>/dev/null && break
    sleep 0.1
done
grep -q '^task 0: next' "$work/errors" || { echo "no summary:" >&2; cat "$work/errors" >&2; exit 1; }
sleep 10

# The process whose command line names our drennet.exe, and the wine server.
runner_pid=
for entry in /proc/[0-9]*; do
    if tr '\0' ' ' <"$entry/cmdline" 2>/dev/null | grep -q "drennet.exe"; then
        [ "$(readlink "$entry/cwd" 2>/dev/null)" = "$work" ] && runner_pid=${entry#/proc/}
    fi
done
[ -n "$runner_pid" ] || { echo "drennet.exe is not running" >&2; exit 1; }
awk '/VmRSS/ {printf "drennet.exe under wine: VmRSS %s kB\n", $2}' /proc/"$runner_pid"/status
awk '/^[0-9a-f]+-/ {name = $6 == "" ? "[anonymous]" : $6}
     /^Rss:/ {
         if (name ~ /drennet\.exe$/) kind = "drennet.exe itself";
         else if (name ~ /\.(dll|exe|drv|sys)$/) kind = "Windows DLLs of wine";
         else if (name ~ /\.so/ || name ~ /wine/) kind = "wine and Linux libraries";
         else kind = "anonymous, heap and stacks";
         rss[kind] += $2
     }
     END { for (k in rss) printf "  %-28s %6d kB\n", k, rss[k] }' /proc/"$runner_pid"/smaps | sort
