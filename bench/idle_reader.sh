#!/usr/bin/env bash
# Measures a reading of the X server's idle time by drennet-idle on a
# virtual display of its own (Xvfb): asked on its pipe as the runner keeps
# it, and, for comparison, as one process per reading. Prints the time per
# reading and the reader's CPU time per reading.
# Usage: bench/idle_reader.sh   (IDLE_READER=path measures another build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
reader=${IDLE_READER:-$root/build/src/backend/drennet-idle}
[ -x "$reader" ] || { echo "build the idle reader first: $reader" >&2; exit 1; }

said=$(mktemp)
# Not reset when its last client leaves: a reset sets the idle time back,
# and the one-process case leaves after each reading.
Xvfb -displayfd 3 -nolisten tcp -noreset 3>"$said" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$said"' EXIT
for _ in $(seq 600); do [ -s "$said" ] && break; sleep 0.1; done
[ -s "$said" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(cat "$said")
export DISPLAY

python3 - "$reader" <<'PY'
import os, resource, subprocess, sys, time

reader = sys.argv[1]
kept = subprocess.Popen([reader], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
n = 2000
start = time.perf_counter()
for _ in range(n):
    kept.stdin.write(b"\n")
    kept.stdin.flush()
    kept.stdout.readline()
wall = time.perf_counter() - start
with open(f"/proc/{kept.pid}/stat") as stat:
    fields = stat.read().rsplit(")", 1)[1].split()
cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
kept.stdin.close()
kept.wait()
print(f"kept, asked on its pipe: {wall / n * 1e6:.0f} us a reading, reader CPU {cpu / n * 1e6:.0f} us")

n = 300
before = resource.getrusage(resource.RUSAGE_CHILDREN)
start = time.perf_counter()
for _ in range(n):
    subprocess.run([reader], input=b"\n", stdout=subprocess.PIPE, check=True)
wall = time.perf_counter() - start
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
print(f"one process a reading: {wall / n * 1e3:.2f} ms a reading, reader CPU {cpu / n * 1e3:.2f} ms")
PY
