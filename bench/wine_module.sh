#!/usr/bin/env bash
# The Windows module's whole-frame cost under Wine, against the Windows host's
# own floors measured in the same run: bench_module.exe (bench/windows/) renders
# 1920x1080 8-bit frames, Square, Diamond, Triangle and Hex on 1 and 2 threads,
# taken in turn with the host's empty iteration of the same buffer and a memcpy,
# and prints each case's least time and its ratios.
#
# When the Linux build of the same program exists (preset "default",
# build/default/bin/bench_module, or TRELLISANT_LINUX_BUILD), it runs too, and
# the Linux and Wine ratios are printed side by side.
#
# Usage: bench/wine_module.sh [windows build dir]
#   With no argument the windows preset is configured and bench_module built;
#   a build dir given must hold bin/bench_module.exe and bin/ZN_Trellisant.aex.
#   TRELLISANT_BENCH_ROUNDS: rounds per run (default 20).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${TRELLISANT_BENCH_ROUNDS:-20}"
if [ $# -ge 1 ]; then
  build="$(cd "$1" && pwd)"
else
  build="$root/build/windows"
  (cd "$root" && cmake --preset windows >/dev/null &&
    cmake --build --preset windows -j "${TRELLISANT_JOBS:-2}" --target bench_module >/dev/null)
fi
program="$build/bin/bench_module.exe"
module="$build/bin/ZN_Trellisant.aex"
for file in "$program" "$module"; do
  if [ ! -f "$file" ]; then
    echo "error: $file not found; build it: cmake --preset windows && cmake --build --preset windows --target bench_module" >&2
    exit 1
  fi
done
linux_program="${TRELLISANT_LINUX_BUILD:-$root/build/default}/bin/bench_module"

wineserver_program=$(command -v wineserver || true)
if [ -z "$wineserver_program" ] && [ -x /usr/lib/wine/wineserver64 ]; then
  wineserver_program=/usr/lib/wine/wineserver64
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/trellisant-wine-bench.XXXXXX")"
export TRELLISANT_WINE_PREFIX="$work/prefix"
stop_wine() {
  if [ -n "$wineserver_program" ] && [ -d "$TRELLISANT_WINE_PREFIX" ]; then
    WINEPREFIX=$TRELLISANT_WINE_PREFIX "$wineserver_program" -k 2>/dev/null || true
    WINEPREFIX=$TRELLISANT_WINE_PREFIX "$wineserver_program" -w 2>/dev/null || true
  fi
}
trap 'stop_wine; rm -rf "$work"' EXIT

# Make the prefix first and let Wine's start-up services finish, so that they
# do not run beside the timed frames.
"$root/tests/windows/run_wine.sh" wineboot.exe >"$work/wineboot.log" 2>&1 || {
  cat "$work/wineboot.log" >&2
  echo "error: could not make a Wine prefix" >&2
  exit 1
}
stop_wine

run() {
  local name=$1
  shift
  if ! "$@" >"$work/$name.txt" 2>"$work/$name.log"; then
    cat "$work/$name.log" >&2
    echo "error: $name run failed" >&2
    exit 1
  fi
  cat "$work/$name.txt"
  echo
}
run wine "$root/tests/windows/run_wine.sh" "$program" --rounds "$rounds" --module "$module"
if [ ! -x "$linux_program" ]; then
  echo "(no Linux twin at $linux_program: cmake --build --preset default --target bench_module)"
  exit 0
fi
run linux "$linux_program" --rounds "$rounds"

# Rows are "case ms/frame x-empty x-memcpy [speed-up] [empty's]" under the
# header line; the 2-thread rows end with the empty iteration's speed-up.
echo "Ratios side by side (Wine | Linux):"
awk '
  FNR == 1 { file++; table = 0 }
  $1 == "case" { table = 1; next }
  table && NF >= 3 && $1 != "memcpy" {
    if (file == 1) { order[++rows] = $1 }
    empty[file, $1] = $3
    copy[file, $1] = $4
    speed[file, $1] = ($1 ~ /\/2$/ && NF >= 6) ? $5 : ""
    own[file, $1] = ($1 ~ /\/2$/) ? $NF : ""
  }
  END {
    printf "%-12s %15s   %15s   %15s   %15s\n", "", "x empty", "x memcpy", "speed-up", "empty'\''s"
    printf "%-12s", "case"
    for (k = 0; k < 4; k++) printf " %7s %7s  ", "Wine", "Linux"
    printf "\n"
    for (i = 1; i <= rows; i++) {
      c = order[i]
      printf "%-12s %7s %7s   %7s %7s   %7s %7s   %7s %7s\n", c, empty[1, c], empty[2, c],
             copy[1, c], copy[2, c], speed[1, c], speed[2, c], own[1, c], own[2, c]
    }
  }' "$work/wine.txt" "$work/linux.txt"
