# shellcheck shell=bash
# Sourced by the test scripts. A process named drennet of the tester's own,
# started outside every test, as a runner with real tasks would be: a test
# that ended it would end the tester's runner too. It is a copy of sleep, not
# a runner, since a runner would itself end every other one this shell sees.
start_outside_runner() {
    outside_folder=$(mktemp -d)
    cp /bin/sleep "$outside_folder/drennet"
    "$outside_folder/drennet" 1000000 &
    outside_pid=$!
    # Ends with the script, however it ends.
    trap 'stop_outside_runner' EXIT
}

stop_outside_runner() {
    if [ -n "${outside_pid:-}" ]; then kill "$outside_pid" 2>/dev/null || true; fi
    [ -n "${outside_folder:-}" ] && rm -rf "$outside_folder"
    outside_pid=
}

# Fails when a test ended it.
check_outside_runner() {
    if ! kill -0 "$outside_pid" 2>/dev/null ||
        [ "$(readlink "/proc/$outside_pid/exe")" != "$outside_folder/drennet" ]; then
        echo "a test ended the process named drennet that it did not start" >&2
        return 1
    fi
    echo "The process named drennet started outside the tests still runs."
}
