#!/usr/bin/env bash
# The frei0r filter's frame threads beside a floor, on 1 and on N processors
# (TRELLISANT_BENCH_CPUS: counts, default "all"), in rounds taken in turn
# (TRELLISANT_BENCH_ROUNDS, default 3), each figure's least counting.
# bench_frame_threads measures, per frame, the filter's whole frame and a
# plain memcpy of each of its bands on the same pool, with the input kept or
# written afresh by the calling thread before each frame (as a host that
# reads its frames does). Prints CPU and wall time per frame, the CPU on N as
# a multiple of that on one, and the wall speed-up.
# TRELLISANT_BENCH_SIZE (default 3840x2160) sets the frame size.
# Usage: bench/frame_threads.sh [build dir, default build/default]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/default}"
program="$build/bin/bench_frame_threads"
rounds="${TRELLISANT_BENCH_ROUNDS:-3}"
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "error: TRELLISANT_BENCH_ROUNDS must be a whole number of rounds, at least 1; got '$rounds'" >&2
  exit 2
fi
size="${TRELLISANT_BENCH_SIZE:-3840x2160}"
if ! [[ "$size" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]; then
  echo "error: TRELLISANT_BENCH_SIZE must be WxH, e.g. 1920x1080; got '$size'" >&2
  exit 2
fi
if [ ! -x "$program" ]; then
  echo "error: $program not found; build it: cmake --build --preset default --target bench_frame_threads" >&2
  exit 1
fi

read -r -a usable < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
counts=(1)
for n in ${TRELLISANT_BENCH_CPUS:-all}; do
  [ "$n" = all ] && n=${#usable[@]}
  [ "$n" = 1 ] && continue # always measured
  if [[ "$n" =~ ^[1-9][0-9]*$ ]] && ((n <= ${#usable[@]})); then
    [[ " ${counts[*]} " == *" $n "* ]] || counts+=("$n")
  else
    echo "skipping $n processors: this process may use ${#usable[@]}" >&2
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for ((round = 1; round <= rounds; round++)); do
  for n in "${counts[@]}"; do
    taskset -c "$(IFS=,; echo "${usable[*]:0:$n}")" "$program" "$size" >>"$work/$n.txt"
  done
done

# Each line: "... (CPU wall): name cpu wall name cpu wall ..."; the least of
# each figure over the rounds, then each count beside one processor's.
for n in "${counts[@]}"; do
  awk -v n="$n" -F'[:]' '{
      split($NF, f, " ")
      for (i = 1; i + 2 <= length(f); i += 3) {
        name[i] = f[i]
        if (!(i in cpu) || f[i + 1] < cpu[i]) cpu[i] = f[i + 1]
        if (!(i in wall) || f[i + 2] < wall[i]) wall[i] = f[i + 2]
      }
    } END { for (i in name) print n, name[i], cpu[i], wall[i] }' "$work/$n.txt"
done | sort -k2,2 -k1,1n | awk -v size="$size" '
  BEGIN { printf "%s, ms per frame, least of the rounds\n", size }
  $1 == 1 { one_cpu[$2] = $3; one_wall[$2] = $4 }
  { printf "%-13s %3d processors: CPU %7.3f", $2, $1, $3
    if ($1 > 1 && one_cpu[$2] > 0) printf " (%.2f x one)", $3 / one_cpu[$2]
    printf ", wall %7.3f", $4
    if ($1 > 1 && $4 > 0) printf " (speed-up %.2f, %.2f x N)", one_wall[$2] / $4, one_wall[$2] / $4 / $1
    printf "\n" }'
