#!/usr/bin/env bash
# fresh-root.sh: proves that the test command passes on a fresh machine. It
# makes a new Debian 12 root with debootstrap, clones the project into it,
# and runs `.ci/run` there as root, with nothing installed by hand and no
# cache from outside; it says how long each step took and how the tests
# ended, and exits with their status. Run by hand, as root, on Debian:
#
#   scripts/fresh-root.sh [--root DIR] [--keep] [--repo PATH] [--rev REV]
#                         [--mirror URL] [--variant NAME]
#
#   --root DIR      make the root in DIR (new or empty); default a new
#                   folder under /var/tmp
#   --keep          keep the root afterwards, to look inside with chroot
#   --repo PATH     the git repository to clone; default this script's own
#   --rev REV       the commit or branch to test; default that repository's HEAD
#   --mirror URL    the Debian mirror; default the one in this machine's
#                   apt sources
#   --variant NAME  debootstrap's variant (minbase, ...); default its own
#
#   scripts/fresh-root.sh --enter DIR [COMMAND]
#
# runs COMMAND (default `bash .ci/run`) again in the clone of a kept root,
# in namespaces of its own as above, e.g. "bash" to look around.
#
# Everything runs in a mount and PID namespace of its own: the mounts vanish
# with it whatever happens, and no process in the root can see, or end, one
# outside. /sys is read-only there and /proc/sysrq-trigger (where the
# kernel has one) answers nothing, and reboot() in a PID namespace other
# than the first ends only that namespace, so nothing in the root can power
# this machine off.
set -euo pipefail

say() { echo "fresh-root: $*" >&2; }
die() {
    say "$*"
    exit 1
}
elapsed() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# Mounts what the tests need (wine and Xvfb want /dev/shm, /dev/pts and a
# /tmp of their own; user-mode-linux maps its memory from /dev/shm), then
# runs the test command, or COMMAND, in the clone as root, without standard
# input. Runs as the first process of a new PID namespace, in a private
# mount namespace.
enter_root() {
    local target=$1
    # On a machine the root is a mount of its own, whose propagation the
    # tests' PID namespaces (unshare --mount-proc) change; so it is here too.
    mount --bind "$target" "$target"
    mount -t proc -o nosuid,nodev,noexec proc "$target/proc"
    [ ! -e "$target/proc/sysrq-trigger" ] || mount --bind /dev/null "$target/proc/sysrq-trigger"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$target/sys"
    mount --bind /dev "$target/dev"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$target/dev/pts"
    mount --bind "$target/dev/pts/ptmx" "$target/dev/ptmx"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$target/dev/shm"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$target/tmp"
    mount -t tmpfs -o mode=0755,nosuid,nodev tmpfs "$target/run"
    mkdir -p "$target/run/lock"
    # The environment of a root login, and CI=true as a CI service sets it.
    chroot "$target" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin CI=true \
        /bin/bash -c "cd /root/morvane && ${2:-bash .ci/run}"
}
if [ "${1:-}" = --enter ]; then
    [ -d "${2:-}/root/morvane" ] || die "usage: $0 --enter DIR [COMMAND] (DIR a kept root)"
    [ $$ -eq 1 ] ||
        exec unshare --fork --kill-child --pid --mount --propagation private "$(realpath "$0")" "$@"
    enter_root "$2" "${3:-}"
    exit
fi

self=$(realpath "$0")
target=
keep=false
scripts=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$scripts")
rev=HEAD
mirror=
variant=
while [ $# -gt 0 ]; do
    case $1 in
        --root) target=${2:?--root needs a folder}; shift ;;
        --keep) keep=true ;;
        --repo) repo=${2:?--repo needs a path}; shift ;;
        --rev) rev=${2:?--rev needs a commit or branch}; shift ;;
        --mirror) mirror=${2:?--mirror needs a URL}; shift ;;
        --variant) variant=${2:?--variant needs a name}; shift ;;
        -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
    shift
done
[ "$(id -u)" -eq 0 ] || die "run it as root: debootstrap, mount and chroot need root"

# The repository may belong to another user than root.
git_=(git -c safe.directory='*')
commit=$("${git_[@]}" -C "$repo" rev-parse --verify --quiet "$rev^{commit}") ||
    die "no commit $rev in $repo"

# shellcheck source=apt_suites.sh
. "$scripts/apt_suites.sh"
suites=$(apt_suites)
if [ -z "$mirror" ]; then
    mirror=$(awk '$2 == "bookworm" { print $1; exit }' <<<"$suites")
    [ -n "$mirror" ] || mirror=$(awk '$1 ~ /\/debian\/?$/ { print $1; exit }' <<<"$suites")
    [ -n "$mirror" ] || die "no Debian mirror in this machine's apt sources; give one with --mirror"
fi
security=$(awk '$2 == "bookworm-security" { print $1; exit }' <<<"$suites")

if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=900 debootstrap >/dev/null
fi

made_folder=false
if [ -z "$target" ]; then
    target=$(mktemp -d /var/tmp/morvane-fresh-root.XXXXXX)
    made_folder=true
elif [ ! -e "$target" ]; then
    mkdir -p "$target"
    made_folder=true
else
    [ -d "$target" ] || die "$target is not a folder"
    [ -z "$(ls -A "$target")" ] || die "$target is not empty"
fi
target=$(cd "$target" && pwd)
# It becomes /, which every user must be able to pass (mktemp makes 0700).
chmod 0755 "$target"

# The namespaces take their mounts with them; this is for one that a killed
# debootstrap or chroot might still leave. Nothing is removed while anything
# is mounted below the root, and removal never leaves its file system.
mounts_below() {
    awk -v t="$target" '$5 == t || index($5, t "/") == 1 { print $5 }' /proc/self/mountinfo
}
clean_up() {
    # After the tests, the script ends with their status.
    local status=${tests_status:-$?} mount
    # Ending a step's unshare ends its whole PID namespace (--kill-child);
    # while it waits for its child it ignores TERM and INT.
    if [ -n "$step_pid" ] && kill -KILL "$step_pid" 2>/dev/null; then
        say "stopped"
        wait "$step_pid" 2>/dev/null || true
    fi
    for mount in $(mounts_below | sort -r); do umount -l "$mount" || true; done
    if [ -n "$(mounts_below)" ]; then
        say "still mounted below $target; left in place"
    elif $keep; then
        say "the root is kept: $target (to look inside: $self --enter $target bash)"
    elif $made_folder; then
        rm -rf --one-file-system "$target" "$target.debootstrap.log"
    else
        find "$target" -xdev -mindepth 1 -delete
        rm -f "$target.debootstrap.log"
    fi
    exit "$status"
}
# Each long step runs in the background, so that a signal reaches the trap
# at once and the trap can end the step.
step_pid=
trap 'clean_up' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

started=$SECONDS
say "debootstrap bookworm amd64 from $mirror into $target"
step=$SECONDS
unshare --fork --kill-child --pid --mount-proc --mount --propagation private \
    debootstrap --arch=amd64 ${variant:+"--variant=$variant"} bookworm "$target" "$mirror" \
    >"$target.debootstrap.log" 2>&1 &
step_pid=$!
wait "$step_pid" ||
    { tail -n 20 "$target.debootstrap.log" >&2; die "debootstrap failed (log: $target.debootstrap.log)"; }
step_pid=
rm -f "$target.debootstrap.log"
say "debootstrap took $(elapsed $((SECONDS - step)))"

# The apt sources of a freshly installed machine: the release, its updates
# and, when this machine uses one, the security archive.
{
    echo "deb $mirror bookworm main"
    echo "deb $mirror bookworm-updates main"
    [ -z "$security" ] || echo "deb $security bookworm-security main"
} >"$target/etc/apt/sources.list"
cp -L /etc/resolv.conf "$target/etc/resolv.conf"
# As in any chroot, packages installed there start no services.
printf '#!/bin/sh\nexit 101\n' >"$target/usr/sbin/policy-rc.d"
chmod 755 "$target/usr/sbin/policy-rc.d"

# Cloned from outside, so that the root holds only what the scripts install.
clone=$target/root/morvane
"${git_[@]}" init -q "$clone"
"${git_[@]}" -C "$clone" fetch -q "$repo" "$commit"
"${git_[@]}" -C "$clone" checkout -q -b fresh-root "$commit"
say "cloned $repo at $(git -C "$clone" log -1 --format='%h %s' "$commit")"

say "running .ci/run in the root (CI=true, as root, no standard input)"
step=$SECONDS
# Each line of output gets the time since the start, to tell the steps apart.
stamp() {
    while IFS= read -r line || [ -n "$line" ]; do
        printf '[%s] %s\n' "$(elapsed $((SECONDS - step)))" "$line"
    done
}
exec {stamped}> >(stamp)
stamp_pid=$!
unshare --fork --kill-child --pid --mount --propagation private "$self" --enter "$target" \
    </dev/null >&"$stamped" 2>&1 &
step_pid=$!
wait "$step_pid" && status=0 || status=$?
step_pid=
exec {stamped}>&-
wait "$stamp_pid" || true
tests_status=$status
say ".ci/run took $(elapsed $((SECONDS - step))) and exited with status $tests_status"
say "in all $(elapsed $((SECONDS - started)))"
