#!/bin/sh
# Runs a test in a PID namespace of its own, where it sees only the processes
# it starts: a runner ends every other process of its name it can see, so a
# test's runner never ends the tester's own runner or another test run's, and
# is never ended by them. Root gets the namespace directly; any other user
# through a user namespace that maps only itself. The test and all it started
# end with the namespace's first process, or when this script is ended.
set -e
if [ "$(id -u)" = 0 ]; then
    exec unshare --fork --pid --mount-proc --kill-child "$@"
fi
exec unshare --map-current-user --fork --pid --mount-proc --kill-child "$@"
