# shellcheck shell=bash
# Sourced by the run and test scripts: installs the Debian packages a step
# needs, once, and says clearly what is missing when it cannot.

# The native build always holds its tests and benchmarks, so it needs their
# libraries too; the Windows build and its tests under wine need the rest,
# and clang with its fuzzer runtime builds the fuzzers. The icon is drawn as
# SVG and rendered at build time; the runner's idle reader (drennet-idle)
# links libxcb and its screen-saver extension. The scripts that source this
# name the lists they need.
# shellcheck disable=SC2034
build_packages=(build-essential cmake ninja-build pkg-config tzdata nlohmann-json3-dev qtbase5-dev
                libxcb1-dev libxcb-screensaver0-dev
                qttranslations5-l10n libgtest-dev libgmock-dev libbenchmark-dev librsvg2-bin
                icoutils libsystemd-dev)
# Qt for Windows is built from Debian's source package (dpkg-dev unpacks it).
# A user-mode Linux kernel gives the clock-step test a clock of its own;
# desktop-file-validate checks the logon entry by the Desktop Entry rules;
# the test command checks the shell scripts with shellcheck; NSIS makes the
# Windows installer; locales holds the zh_CN source that the installer's
# page test makes its Chinese locale from. A D-Bus daemon of the tests' own
# with python3-dbusmock's logind stands in for the system bus.
# shellcheck disable=SC2034
test_packages=(g++-mingw-w64-x86-64-posix nsis googletest wine wine64 libfaketime desktop-file-utils
               dpkg-dev perl python3 make xz-utils xvfb xauth xdotool trayer fonts-wqy-zenhei
               clang libclang-rt-14-dev user-mode-linux shellcheck libxcb-screensaver0 locales
               dbus-daemon dbus-bin python3-dbusmock)
# What making the Windows packages needs beyond the build: the cross
# compiler, Qt's source and its build tools, GoogleTest's sources (the
# Windows build configures its tests even when only packaging), and NSIS.
# shellcheck disable=SC2034
package_packages=(g++-mingw-w64-x86-64-posix nsis googletest dpkg-dev perl python3 make xz-utils)
# What the pictures of the installer's pages are taken with.
# shellcheck disable=SC2034
picture_packages=(x11-apps netpbm)
# What bench/table.sh measures the runner beside: its peer on a general
# scheduling library.
# shellcheck disable=SC2034
bench_packages=(python3 python3-apscheduler)
# shellcheck disable=SC2034
run_packages=(fonts-wqy-zenhei xvfb xauth libxcb-screensaver0)

ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them as root:  apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    # Another install on the machine holds dpkg's lock for a while: waited
    # for, not failed on.
    local wait_for_lock=(-o DPkg::Lock::Timeout=900)
    apt-get "${wait_for_lock[@]}" update -qq
    apt-get "${wait_for_lock[@]}" install -y -qq "${missing[@]}" >/dev/null
}

# Configures the build of the preset $2 (CMakePresets.json) in the clone $1
# and builds it, or only the targets given after.
build_preset() {
    local root=$1 preset=$2
    shift 2
    (cd "$root" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" "$@")
}
