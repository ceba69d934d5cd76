#!/usr/bin/env bash
# Whole-frame cost of our grid against ffmpeg's drawgrid filter on the same
# 1920x1080 RGBA frames, in one run.
#  - ffmpeg: CPU time (user + system) of 100 frames through drawgrid, less the
#    same run through the copy filter (reading, looping and discarding the
#    frames), per frame.
#  - ours inside ffmpeg: the same for our frei0r filter (trellisant.so, the
#    row path), less the copy run, per frame. Every ffmpeg run is held to
#    one processor, so the filter, which uses no more threads than the
#    processors it may use, shades on one thread on any machine.
#    In drawgrid's look (cell 100, line width 2, no rotation, opaque lines,
#    no antialiasing), Normal, every geometry; and in the rich look (cell 60,
#    line width 4, rotated 15 degrees, antialiased), Normal, Soft Light and
#    Hue, every geometry.
#  - threads: the same runs of our filter with ffmpeg held to all of the
#    processors this process may use (TRELLISANT_BENCH_CPUS: counts, default
#    "all"), ffmpeg itself still on one thread: CPU time per frame (less the
#    copy run's at that count) beside that on one processor, and the wall
#    speed-up of the filter (wall time less the copy run's, one processor
#    over N). On several processors ffmpeg's reading of the next frame can
#    overlap the filter, which that difference then leaves out, so the
#    speed-up can read above N; bench/frame_threads.sh times the filter's
#    frames alone.
#  - ours through the offline host: bench_frame's whole frame, 1 thread (CPU
#    time of the rendering thread: with one thread no worker runs),
#    Square Normal and Hex Normal in drawgrid's look.
#  - every side in 3 rounds (TRELLISANT_BENCH_ROUNDS) taken in turn, each
#    side's least time counting: a shared machine's speed drifts by the
#    second, and alternating lets every side meet its quiet moments.
# Prints the per-frame costs and the ratios ours / drawgrid.
# TRELLISANT_BENCH_SIZE (default 1920x1080) sets the frame size.
# Usage: bench/vs_ffmpeg_drawgrid.sh [build dir, default build/default]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/default}"
bench_frame="$build/bin/bench_frame"
frei0r_dir="$build/bin"
frames=100
# Rounds taken in turn (TRELLISANT_BENCH_ROUNDS, default 3): more on a noisy machine.
rounds="${TRELLISANT_BENCH_ROUNDS:-3}"
if ! [[ "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "error: TRELLISANT_BENCH_ROUNDS must be a whole number of rounds, at least 1; got '$rounds'" >&2
  exit 2
fi
size="${TRELLISANT_BENCH_SIZE:-1920x1080}"
if ! [[ "$size" =~ ^([1-9][0-9]*)x([1-9][0-9]*)$ ]]; then
  echo "error: TRELLISANT_BENCH_SIZE must be WxH, e.g. 3840x2160; got '$size'" >&2
  exit 2
fi
width="${BASH_REMATCH[1]}"
height="${BASH_REMATCH[2]}"

if ! command -v ffmpeg >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "error: ffmpeg is missing; run this script as root or install it: apt-get install ffmpeg" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends ffmpeg >/dev/null
fi
if [ ! -f "$frei0r_dir/trellisant.so" ]; then
  echo "error: $frei0r_dir/trellisant.so not found; build it: cmake --build --preset default --target trellisant_frei0r" >&2
  exit 1
fi
if [ ! -x "$bench_frame" ]; then
  echo "error: $bench_frame not found; build it: cmake --build --preset default --target bench_frame" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One RGBA test frame, looped for the whole run.
ffmpeg -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=25" -frames:v 1 \
  -pix_fmt rgba -f rawvideo "$work/frame.rgba"

# The processors this process may use, lowest first, and the counts the
# threads column is measured at.
read -r -a usable < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
thread_counts=()
for n in ${TRELLISANT_BENCH_CPUS:-all}; do
  [ "$n" = all ] && n=${#usable[@]}
  if [[ "$n" =~ ^[1-9][0-9]*$ ]] && ((n > 1 && n <= ${#usable[@]})); then
    [[ " ${thread_counts[*]} " == *" $n "* ]] || thread_counts+=("$n")
  else
    echo "skipping $n processors for the threads column: this process may use ${#usable[@]}" >&2
  fi
done

# "CPU wall" seconds (CPU: user + system) of one ffmpeg run with the given
# filter chain, held to the first $1 usable processors.
run_seconds() {
  FREI0R_PATH="$frei0r_dir" python3 -c '
import os, resource, subprocess, sys, time
cpus = set(int(c) for c in sys.argv[1].split(","))
start = time.perf_counter()
subprocess.run(sys.argv[2:], check=True, preexec_fn=lambda: os.sched_setaffinity(0, cpus))
wall = time.perf_counter() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(usage.ru_utime + usage.ru_stime, wall)
' "$(IFS=,; echo "${usable[*]:0:$1}")" ffmpeg -v error -threads 1 -filter_threads 1 \
    -stream_loop $((frames - 1)) -f rawvideo -pix_fmt rgba -s "${width}x${height}" \
    -i "$work/frame.rgba" -vf "$2" -frames:v "$frames" -f null -
}

# CPU seconds of one run on one processor.
cpu_seconds() { run_seconds 1 "$1" | cut -d' ' -f1; }

least() { awk -v a="$1" -v b="$2" 'BEGIN {print (b == "" || a + 0 < b + 0) ? a : b}'; }

# Our filter's parameters (frei0r order: geometry, centre x, y, anchor,
# rotation / 360, cell / 1000, scales, line width / 100, colour, line
# opacity, blend mode, opacity, antialiasing).
ours_filter() { # geometry look mode
  local look
  case "$2" in
    drawgrid) look="0|0.1|0.1|0.1|0.02|1/0.5/0|1|$3|1|n" ;;
    rich) look="0.041666666666666664|0.06|0.1|0.1|0.04|1/0.5/0|1|$3|1|y" ;;
  esac
  echo "frei0r=filter_name=trellisant:filter_params=$1|0.5|0.5|Vertex|$look"
}

cases=()
for geometry in Square Diamond Triangle Hex; do cases+=("$geometry drawgrid Normal"); done
for mode in Normal Soft_Light Hue; do
  for geometry in Square Diamond Triangle Hex; do cases+=("$geometry rich $mode"); done
done
declare -A ours_s
# Per case and processor count n: "<CPU> <wall>", the least of each.
declare -A ours_at copy_at
keep_least() { # array-name key "cpu wall"
  local -n table=$1
  local old="${table[$2]:-}" cpu wall
  read -r cpu wall <<<"$3"
  if [ -n "$old" ]; then
    cpu="$(least "$cpu" "${old% *}")"
    wall="$(least "$wall" "${old#* }")"
  fi
  table[$2]="$cpu $wall"
}

copy_s=""
grid_s=""
: >"$work/frame.txt"
for ((round = 1; round <= rounds; round++)); do
  grid_s="$(least "$(cpu_seconds "drawgrid=w=100:h=100:t=2:c=0xFF8000@1")" "$grid_s")"
  for n in 1 "${thread_counts[@]}"; do
    keep_least copy_at "$n" "$(run_seconds "$n" copy)"
  done
  copy_s="${copy_at[1]% *}"
  for c in "${cases[@]}"; do
    read -r geometry look mode <<<"$c"
    filter="$(ours_filter "$geometry" "$look" "$mode")"
    for n in 1 "${thread_counts[@]}"; do
      keep_least ours_at "$c $n" "$(run_seconds "$n" "$filter")"
    done
    ours_s[$c]="${ours_at[$c 1]% *}"
  done
  TRELLISANT_FRAME_LOOK="Cell Size=100,Line Width=2,Grid Rotation=0,Antialiasing=off" \
    "$bench_frame" --benchmark_min_time=0.5 \
    --benchmark_filter="frame smart (square|hex) normal ${width}x${height} threads:1" \
    >>"$work/frame.txt" 2>&1 || { cat "$work/frame.txt" >&2; exit 1; }
done
ffmpeg_ms="$(awk -v g="$grid_s" -v c="$copy_s" -v n="$frames" 'BEGIN {print (g - c) * 1000 / n}')"

# bench_frame's per-repetition lines: "frame smart <geometry> normal <size>
# threads:1/real_time <wall> ms <cpu> ms <iterations>"; the least CPU time.
ours_ms() {
  sed 's/\x1b\[[0-9;]*m//g' "$work/frame.txt" |
    awk -v name="frame smart $1 normal ${width}x${height} threads:1/real_time" \
      '$1 " " $2 " " $3 " " $4 " " $5 " " $6 == name && $10 == "ms" && (best == "" || $9 < best + 0) {best = $9}
       END {if (best != "") print best}'
}

printf 'ffmpeg drawgrid, 1 thread: %.2f ms/frame (CPU %.2f s drawgrid - %.2f s copy, %d frames)\n' \
  "$ffmpeg_ms" "$grid_s" "$copy_s" "$frames"
if awk -v f="$ffmpeg_ms" 'BEGIN {exit !(f <= 0)}'; then
  echo "error: drawgrid cost no more than copy; the measurement is too noisy to compare" >&2
  exit 1
fi
for c in "${cases[@]}"; do
  read -r geometry look mode <<<"$c"
  # Threads: per count, CPU per frame (and as a multiple of one
  # processor's), and the filter's wall speed-up over one processor.
  threads=""
  for n in "${thread_counts[@]}"; do
    threads+="$(awk -v n="$n" -v o1="${ours_at[$c 1]}" -v c1="${copy_at[1]}" -v on="${ours_at[$c $n]}" \
      -v cn="${copy_at[$n]}" -v frames="$frames" 'BEGIN {
        split(o1, a, " "); split(c1, b, " "); split(on, x, " "); split(cn, y, " ")
        one = (a[1] - b[1]) * 1000 / frames; many = (x[1] - y[1]) * 1000 / frames
        printf "; %d processors: %.2f ms/frame (CPU, %.2f x one)", n, many, many / one
        # The filter'"'"'s wall time is what the copy run leaves of the whole;
        # where the rest of the run hides it, there is no speed-up to tell.
        if (x[2] - y[2] > 0.02 * (a[2] - b[2]) && a[2] > b[2]) {
          speedup = (a[2] - b[2]) / (x[2] - y[2])
          printf ", wall speed-up %.2f (%.2f x N)", speedup, speedup / n
        } else printf ", wall speed-up lost in the noise" }')"
  done
  awk -v name="$geometry $look $mode" -v o="${ours_s[$c]}" -v cp="$copy_s" -v n="$frames" -v f="$ffmpeg_ms" -v t="$threads" \
    'BEGIN {ms = (o - cp) * 1000 / n; printf "ours in ffmpeg, %s: %.2f ms/frame (CPU), ratio to drawgrid %.2f%s\n", name, ms, ms / f, t}'
done
for geometry in square hex; do
  ms="$(ours_ms "$geometry")"
  if [ -z "$ms" ]; then
    echo "error: bench_frame reported no $geometry frame; its output:" >&2
    cat "$work/frame.txt" >&2
    exit 1
  fi
  awk -v g="$geometry" -v o="$ms" -v f="$ffmpeg_ms" \
    'BEGIN {printf "ours through the offline host, %s normal (drawgrid look), 1 thread: %.2f ms/frame (CPU), ratio to drawgrid %.2f\n", g, o, o / f}'
done
