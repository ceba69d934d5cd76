#!/bin/sh
# Runs one Windows console program under Wine, headless, in a throw-away
# prefix, and exits with the program's exit code.
#
#   run_wine.sh PROGRAM.exe [ARGUMENTS...]
#
# Arguments that are existing Linux paths may be passed as they are: Wine maps
# the root of the Linux file system to drive Z:, and accepts '/' separators.
# Set TRELLISANT_WINE_PREFIX to share one prefix between runs: creating one
# costs several seconds. The caller then owns it, and its wine server, which
# stays up a few seconds after each run so the next one starts quickly; the
# caller stops it (wineserver -k) and removes the prefix.
set -u

if [ $# -lt 1 ]; then
    echo "usage: run_wine.sh PROGRAM.exe [ARGUMENTS...]" >&2
    exit 2
fi

# wine64 runs 64-bit programs without the 32-bit loader (and its complaint);
# Debian keeps it out of PATH.
wine_program=$(command -v wine64 || true)
if [ -z "$wine_program" ] && [ -x /usr/lib/wine/wine64 ]; then
    wine_program=/usr/lib/wine/wine64
fi
if [ -z "$wine_program" ]; then
    wine_program=$(command -v wine || true)
fi
if [ -z "$wine_program" ]; then
    echo "run_wine.sh: wine is not installed" >&2
    exit 127
fi
wineserver_program=$(command -v wineserver || true)
if [ -z "$wineserver_program" ] && [ -x /usr/lib/wine/wineserver64 ]; then
    wineserver_program=/usr/lib/wine/wineserver64
fi

scratch=""
if [ -n "${TRELLISANT_WINE_PREFIX:-}" ]; then
    WINEPREFIX=$TRELLISANT_WINE_PREFIX
    mkdir -p "$WINEPREFIX"
else
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/trellisant-wine.XXXXXX") || exit 2
    WINEPREFIX=$scratch/prefix
fi
export WINEPREFIX
export WINEDEBUG=-all
# No .NET or Gecko installer dialogs, and no debugger that could turn a crash
# into exit code 0.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win64
# No display: Wine must not try to open windows.
unset DISPLAY WAYLAND_DISPLAY

cleanup() {
    if [ -n "$scratch" ]; then
        if [ -n "$wineserver_program" ]; then
            "$wineserver_program" -w 2>/dev/null || true
        fi
        rm -rf "$scratch"
    fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

"$wine_program" "$@" </dev/null
exit $?
