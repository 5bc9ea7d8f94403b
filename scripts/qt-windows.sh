#!/usr/bin/env bash
# qt-windows.sh: prints the folder of a Qt 5 for Windows (Core, Gui, Widgets,
# Test as DLLs), cross-built with Debian's mingw-w64 from Debian's own source
# package, with Debian's patches. Qt is built once and kept in a cache outside
# the clone (MORVANE_CACHE, default ~/.cache/morvane), one folder per Debian
# source version, compiler version and configure line; a folder counts only
# once its completion mark is there, which is written last.
# Progress goes to standard error; only the folder goes to standard output.
set -euo pipefail
cache=${MORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/morvane}
mkdir -p "$cache"
say() { echo "qt-windows: $*" >&2; }

# Qt's win32-g++ mkspec calls the compilers by their plain names; the plain
# names are the win32-thread variant, and the program needs std::thread.
tools=$cache/mingw-posix-tools
mkdir -p "$tools"
for tool in gcc g++; do
    ln -sf "/usr/bin/x86_64-w64-mingw32-$tool-posix" "$tools/x86_64-w64-mingw32-$tool"
done
compiler=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)

configure_flags=(-xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -release -shared -opensource -confirm-license -nomake examples -nomake tests
    -no-opengl -no-dbus -no-icu -qt-zlib -qt-libpng -no-libjpeg -qt-pcre -qt-freetype
    -qt-harfbuzz -no-feature-sql -no-feature-network -no-feature-xml
    -no-feature-concurrent -no-feature-printer -no-feature-vulkan -no-direct2d
    # The +dfsg source leaves out the Wintab headers that tablet events need.
    -no-feature-tabletevent)

# Debian's source lists are kept apart from the machine's apt setup: a
# sources file and lists of our own, used for nothing but this source. Its
# lines are the deb-src twins of the machine's own Debian suites (the
# release, its updates and its security suite), so the source comes from
# whichever mirror apt already uses.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial"
# shellcheck source=apt_suites.sh
. "$(dirname "$0")/apt_suites.sh"
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || { say "cannot tell this machine's Debian release from /etc/os-release"; exit 1; }
apt_suites | awk -v release="$release" '$2 == release || index($2, release "-") == 1 {
    print "deb-src", $1, $2, "main" }' | sort -u >"$apt_dir/sources.list.$$"
[ -s "$apt_dir/sources.list.$$" ] ||
    { say "no $release suite in this machine's apt sources to take Qt's source from"; exit 1; }
mv "$apt_dir/sources.list.$$" "$apt_dir/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=-
    -o "Dir::State::Lists=$apt_dir/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)

newest_complete() {
    find "$cache" -mindepth 2 -maxdepth 2 -path "$cache/qt5-windows-*/.complete" -printf '%T@ %h\n' |
        sort -n | tail -n 1 | cut -d' ' -f2-
}

# The lists are fetched again once a day, so a security update is taken up.
if [ -z "$(find "$apt_dir/lists" -name '*Sources*' -mmin -1440 2>/dev/null | head -n 1)" ]; then
    if ! apt-get "${apt_options[@]}" update -qq >/dev/null 2>&1; then
        # Without the archive the Qt built before still serves.
        built=$(newest_complete)
        [ -n "$built" ] || { say "cannot reach Debian's source archive"; exit 1; }
        say "cannot reach Debian's source archive; using $built"
        echo "$built"
        exit 0
    fi
fi
version=$(apt-cache "${apt_options[@]}" showsrc qtbase-opensource-src 2>/dev/null |
    sed -n 's/^Version: //p' | sort -V | tail -n 1)
[ -n "$version" ] || { say "no qtbase-opensource-src in Debian's source lists"; exit 1; }

key=$(printf '%s\n' "$version" "$compiler" "${configure_flags[*]}" | sha256sum | cut -c1-12)
prefix=$cache/qt5-windows-$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

# One build at a time; whoever waited finds the mark and is done. A wait
# says so, and since when the other build runs (the time it wrote when it
# took the lock, or else when the lock was last opened), every minute.
lock=$cache/qt5-windows.lock
exec 9>>"$lock"
if ! flock -n 9; then
    since=$(cat "$lock.since" 2>/dev/null || date -r "$lock" +%H:%M)
    say "waiting for another Qt for Windows build (since $since)"
    until flock -w 60 9; do say "waiting for another Qt for Windows build (since $since)"; done
fi
date +%H:%M >"$lock.since"
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

started=$SECONDS
work=$cache/qt5-windows-build-$key
rm -rf "$work" "$prefix"
mkdir -p "$work"
say "building Qt $version for Windows once (cached in $prefix); this takes a while"
(cd "$work" && apt-get "${apt_options[@]}" source -qq "qtbase-opensource-src=$version") >"$work/source.log" 2>&1 ||
    { cat "$work/source.log" >&2; say "cannot fetch the Qt source"; exit 1; }
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'qtbase-opensource-src-*' | head -n 1)

# Builds in a folder of its own, with a line on standard error every 30 s.
run_step() {
    local name=$1
    shift
    local log=$work/$name.log
    "$@" >"$log" 2>&1 &
    local pid=$!
    local ticks=0
    while kill -0 "$pid" 2>/dev/null; do
        sleep 1
        ticks=$((ticks + 1))
        if [ $((ticks % 30)) -eq 0 ]; then
            say "$name: $((SECONDS - started)) s, log at $(wc -l <"$log") lines"
        fi
    done
    if ! wait "$pid"; then
        tail -n 40 "$log" >&2
        say "$name failed; the whole log is $log"
        exit 1
    fi
}

mkdir -p "$work/build"
cd "$work/build"
export PATH=$tools:$PATH
run_step configure "$source_dir/configure" -prefix "$prefix" "${configure_flags[@]}"
run_step build make -j"$(nproc)"
run_step install make install

# What the programs need beside them on Windows: the compiler's runtime DLLs.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do
    cp "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")" "$prefix/bin/"
done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$prefix/bin/"
cp "$source_dir/LICENSE.LGPL3" "$source_dir/LICENSE.GPL3" "$prefix/"
printf '%s\n' "Debian source package qtbase-opensource-src $version" \
    "configure ${configure_flags[*]}" >"$prefix/SOURCE"

touch "$prefix/.complete"
rm -f "$lock.since"
cd "$cache"
rm -rf "$work"
say "Qt built in $((SECONDS - started)) s"
echo "$prefix"
