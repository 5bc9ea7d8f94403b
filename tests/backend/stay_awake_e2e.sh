#!/usr/bin/env bash
# stay_awake_e2e.sh FOLDER
# The runner keeps the machine awake through logind, natively: drennet and
# drennet-awake copied from FOLDER (the build's src/backend) into a folder of
# their own, a D-Bus daemon of the test's own on a private address taken for
# the system bus, and python3-dbusmock's logind on it, whose ListInhibitors
# says what the runner holds. A recording `shutdown` is first on PATH, checked
# before anything starts. Run as the first process of a PID namespace of its
# own (cmake/in_own_pid_namespace.sh), since a runner ends every other runner
# it sees.
set -euo pipefail
folder=$(realpath "$1")
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
begin_native_test awake runner_pid logind_pid bus_pid
fail_status_file=$work/app/drennet.status

record=$work/shutdown-calls
use_recorders "$work/bin" "$record"

# The bus: a session bus's rules on a socket of the test's, which every
# program here takes for the system bus.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/system-bus
unset DBUS_SESSION_BUS_ADDRESS
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SYSTEM_BUS_ADDRESS" \
    >"$work/bus.log" 2>&1 &
# shellcheck disable=SC2034 # ended at exit
bus_pid=$!
wait_for 30 test -S "$work/system-bus" || fail "the D-Bus daemon did not start"
/usr/bin/python3 -m dbusmock --system --template logind >"$work/logind.log" 2>&1 &
logind_pid=$!
inhibitors() {
    dbus-send --system --print-reply --dest=org.freedesktop.login1 /org/freedesktop/login1 \
        org.freedesktop.login1.Manager.ListInhibitors
}
wait_for 60 inhibitors >/dev/null 2>&1 || fail "the mock logind does not answer"
idle_held() { inhibitors | grep -q '"Morvane"'; }
idle_free() { ! idle_held; }
idle_free || fail "an idle inhibitor is held before any runner starts"

mkdir "$work/app"
cp "$folder/drennet" "$folder/drennet-awake" "$work/app/"
cd "$work/app"
start_runner() {
    ./drennet 2>runner.err &
    runner_pid=$!
}
later() { local_moment $(($(date +%s) + $1)); }
said() { grep -q "^$1\$" drennet.status 2>/dev/null; }
started() { grep -q "^pid $runner_pid\$" drennet.status 2>/dev/null; }

# A countdown task an hour ahead: the inhibitor is taken, as logind lists it.
task_file "$(date_task "$(later 3600)")" >config.json
start_runner
wait_for 60 idle_held || fail "no idle inhibitor while a countdown task waits"
inhibitors | grep -A3 '"idle"' | grep -q '"block"' || fail "the inhibitor does not block: $(inhibitors)"
wait_for 30 said 'awake: kept while a task waits' || fail "the status file does not say the machine is kept awake"
echo "PASS: a countdown task holds logind's idle inhibitor"

# A new runner with an empty list ends the first, and the inhibitor goes with it.
first=$runner_pid
echo '[]' >config.json
start_runner
wait_for 60 started || fail "the second runner did not start"
first_ended() { ! kill -0 "$first" 2>/dev/null; }
wait_for 60 first_ended || fail "the first runner still runs"
wait_for 60 idle_free || fail "the inhibitor is still held after a runner with no task took over"
said 'awake: kept while a task waits' && fail "a runner with no task says it keeps the machine awake"
echo "PASS: a runner given an empty list holds none"

# Only a weekly task: none is taken, ever.
printf '[{"act": ["关机", {}], "fac": ["定时", {"trigger": "cron", "day_of_week": %d, "hour": 3, "minute": 0}], "name": "关机->定时", "is_enable": true}]' \
    "$(( ($(date +%u) + 3) % 7 ))" >config.json
start_runner
wait_for 60 started || fail "the runner with a weekly task did not start"
wait_for 60 said 'task 0: next .*' || fail "the weekly task is not scheduled"
sleep 2
idle_free || fail "an idle inhibitor is held for a weekly task alone"
said 'awake: kept while a task waits' && fail "the status file says kept awake for a weekly task alone"
echo "PASS: a weekly task alone holds none"

# A condition task holds it while it watches, and lets go once it has fired.
dummy_name=morvane-awake-dummy
cp "$(command -v sleep)" "$work/$dummy_name"
"$work/$dummy_name" 1000 &
dummy_pid=$!
task_file "$(program_ended_task "$dummy_name")" >config.json
start_runner
wait_for 60 idle_held || fail "no idle inhibitor while a condition task watches"
wait_for 60 said "task 0: waiting: .*running" || fail "the condition task does not watch its program"
idle_held || fail "the inhibitor went while the condition task watched"
echo "PASS: a condition task holds the inhibitor while it watches"
kill "$dummy_pid"
wait "$dummy_pid" 2>/dev/null || true
wait_for 200 test -s "$record" || fail "the condition task never fired"
wait_for 60 idle_free || fail "the inhibitor is still held after the condition task fired"
wait_for 30 said 'awake: released, no task waits' || fail "the status file does not say the hold was released"
echo "PASS: the inhibitor goes once the condition task has fired"

# Without logind, once said, and the schedule goes on.
kill "$logind_pid"
wait "$logind_pid" 2>/dev/null || true
logind_pid=
task_file "$(date_task "$(later 3600)")" >config.json
start_runner
wait_for 60 said 'drennet: cannot keep the machine awake: .*' || fail "no logind is not said"
[ "$(grep -c '^drennet: cannot keep the machine awake' drennet.status)" = 1 ] || fail "no logind is said more than once"
grep -q '^task 0: next ' drennet.status || fail "the task is not scheduled without logind"
echo "PASS: without logind it says so once and the task waits as before"

# Without CAP_WAKE_ALARM the runner cannot wake the machine: once said, and
# the task waits as before. (Root gives it up here; any other user has none.)
start_runner_without_wake_alarm() {
    if [ "$(id -u)" = 0 ]; then
        setpriv --inh-caps=-wake_alarm --bounding-set=-wake_alarm ./drennet 2>runner.err &
    else
        ./drennet 2>runner.err &
    fi
    runner_pid=$!
}
start_runner_without_wake_alarm
wait_for 60 started || fail "the runner without CAP_WAKE_ALARM did not start"
wait_for 60 said 'drennet: cannot wake the machine from sleep: .*CAP_WAKE_ALARM.*' ||
    fail "a runner without CAP_WAKE_ALARM does not say it cannot wake the machine"
[ "$(grep -c '^drennet: cannot wake the machine' drennet.status)" = 1 ] ||
    fail "the missing wake is said more than once"
grep -q '^task 0: next ' drennet.status || fail "the task is not scheduled without the wake"
echo "PASS: without CAP_WAKE_ALARM it says once that it cannot wake the machine"
