#!/usr/bin/env bash
# Runs a test program as the first process of a user-mode Linux kernel, whose
# clock is its own: the program may set it, and the machine's clock is never
# touched. That kernel sees this machine's files as its own (hostfs), so the
# program runs where it was built, with the environment given here.
# Usage: in_own_kernel.sh PROGRAM [ARGUMENT...]; exits with the program's code.
set -euo pipefail
kernel=$(command -v linux.uml || true)
if [ -z "$kernel" ]; then
    echo "needs user-mode-linux's linux.uml (scripts/deps.sh installs it)" >&2
    exit 1
fi
work=$(mktemp -d /tmp/morvane-own-kernel-XXXXXX)
trap 'rm -rf "$work"' EXIT
command=$(printf '%q ' "$@")
cat >"$work/init" <<EOF
#!/bin/sh
mount -t proc proc /proc
cd '$work'
LANG=C.UTF-8 TZ='${TZ:-UTC}' PATH=/usr/bin:/bin MORVANE_OWN_CLOCK=1 $command >'$work/output' 2>&1
echo \$? >'$work/status'
sync
echo o >/proc/sysrq-trigger
sleep 60
EOF
chmod +x "$work/init"
# The kernel keeps its memory in a file under TMPDIR, and its control socket
# under ~/.uml/UMID.
TMPDIR=$work timeout 120 "$kernel" mem=256M rootfstype=hostfs rootflags=/ rw \
    init="$work/init" umid="morvane-$$" con=null con0=null,fd:1 \
    </dev/null >"$work/kernel.log" 2>&1 || true
rm -rf "$HOME/.uml/morvane-$$"
if [ ! -f "$work/status" ]; then
    echo "the program did not finish in its own kernel; the kernel said:" >&2
    tail -n 30 "$work/kernel.log" >&2
    exit 1
fi
cat "$work/output"
exit "$(cat "$work/status")"
