# shellcheck shell=bash
# Sourced by the scripts that fetch from this machine's Debian mirrors
# (scripts/fresh-root.sh, scripts/qt-windows.sh), so that they work wherever
# apt does, with no host of their own.

# The mirrors this machine uses, in both of apt's formats: one "URI SUITE"
# line per suite of every enabled binary source.
apt_suites() {
    local list
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] || continue
        awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                           print $i, $(i + 1) }' "$list"
    done
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] || continue
        awk 'function flush() { if (deb && on) for (u in uris) for (s in suites) print uris[u], suites[s]
                                deb = 0; on = 1; delete uris; delete suites }
             BEGIN { on = 1 }
             /^[ \t]*$/ { flush(); next }
             /^#/ { next }
             tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
             tolower($1) == "enabled:" { on = tolower($2) != "no" }
             tolower($1) == "uris:" { for (i = 2; i <= NF; i++) uris[i] = $i }
             tolower($1) == "suites:" { for (i = 2; i <= NF; i++) suites[i] = $i }
             END { flush() }' "$list"
    done
}
