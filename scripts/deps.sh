# Sourced by the run and test scripts: installs the Debian packages a step
# needs, once, and says clearly what is missing when it cannot.

# The native build always holds its tests and benchmarks, so it needs their
# libraries too; the Windows build and its tests under wine need the rest,
# and clang with its fuzzer runtime builds the fuzzers.
# The icon is drawn as SVG and rendered at build time.
build_packages=(build-essential cmake ninja-build pkg-config tzdata nlohmann-json3-dev qtbase5-dev
                libgtest-dev libgmock-dev libbenchmark-dev librsvg2-bin icoutils)
# Qt for Windows is built from Debian's source package (dpkg-dev unpacks it).
# A user-mode Linux kernel gives the clock-step test a clock of its own.
# NSIS makes the Windows installer.
test_packages=(g++-mingw-w64-x86-64-posix nsis googletest wine wine64 libfaketime
               dpkg-dev perl python3 make xz-utils xvfb xauth xdotool fonts-wqy-zenhei
               clang libclang-rt-14-dev user-mode-linux)
run_packages=(fonts-wqy-zenhei xvfb xauth)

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
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Configures and builds the native programs and tests in build/.
build_native() {
    cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_TESTS=ON -DMORVANE_BENCH=ON >/dev/null
    cmake --build "$root/build"
}
