#!/usr/bin/env bash
# A whole sequence: 48 frames of 3840x2160 from one input image, written as
# PNG, TIFF and EXR files, on 1, 2, 4 and all of the processors this process
# may use (each run held to the first N of them with the affinity taskset
# sets).
#  - ours: trellisant render <input> -o t_####.<ext> --frames 0-47 in
#    drawgrid's look (cell 100, line width 2, no rotation, opaque orange
#    lines, no antialiasing), Normal, so that both sides' files hold alike
#    pictures and compress alike; its threads default to the processors it
#    may use.
#  - PNG and TIFF beside ffmpeg, which loops the same input through drawgrid
#    in that look into the same number of files:
#    ffmpeg -loop 1 -i in.png -vf drawgrid=... -frames:v 48 o_%04d.png
#  - EXR beside oiiotool, which copies the float input into as many files
#    (oiiotool --frames 0-47 in.exr -o o_%04d.exr): OpenImageIO's own writer,
#    with nothing drawn.
#  - every run: wall time, CPU time (user + system) and peak resident memory
#    of the process and its threads. Rounds (TRELLISANT_BENCH_ROUNDS, default
#    2) take the sides in turn; each side's run with the least wall time
#    counts: a shared machine's speed drifts, and alternating lets every side
#    meet its quiet moments.
# Prints one line per format and processor count with both sides and the
# ratios: throughput (the peer's wall time / ours; 1 or more: ours is at
# least as fast), and ours' wall time against its CPU time spread over the N
# processors (wall x N / CPU; 1.3 or less: the processors are kept busy).
# TRELLISANT_BENCH_FRAMES (default 48), TRELLISANT_BENCH_CPUS (counts, default
# "1 2 4 all") and TRELLISANT_BENCH_FORMATS (default "png tif exr") make it
# shorter.
# Usage: bench/sequence.sh [build dir, default build/default]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/default}"
program="$build/bin/trellisant"
frames="${TRELLISANT_BENCH_FRAMES:-48}"
rounds="${TRELLISANT_BENCH_ROUNDS:-2}"
cpu_counts="${TRELLISANT_BENCH_CPUS:-1 2 4 all}"
formats="${TRELLISANT_BENCH_FORMATS:-png tif exr}"
width=3840
height=2160
for setting in "frames=$frames" "rounds=$rounds"; do
  if ! [[ "${setting#*=}" =~ ^[1-9][0-9]*$ ]]; then
    echo "error: ${setting%%=*} must be a whole number, at least 1; got '${setting#*=}'" >&2
    exit 2
  fi
done

missing=()
command -v ffmpeg >/dev/null 2>&1 || missing+=(ffmpeg)
command -v oiiotool >/dev/null 2>&1 || missing+=(openimageio-tools)
if ((${#missing[@]} > 0)); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "error: missing ${missing[*]}; run this script as root or install: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [ ! -x "$program" ]; then
  echo "error: $program not found; build it: cmake --build --preset default --target trellisant" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One RGBA input, in each format.
ffmpeg -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=25" -frames:v 1 \
  -pix_fmt rgba "$work/in.png"
oiiotool "$work/in.png" -o "$work/in.tif"
oiiotool "$work/in.png" -d float -o "$work/in.exr"

# The processors this process may use, lowest first.
read -r -a usable < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')
all=${#usable[@]}
counts=()
for c in $cpu_counts; do
  [ "$c" = all ] && c=$all
  if ! [[ "$c" =~ ^[1-9][0-9]*$ ]] || ((c > all)); then
    echo "skipping $c processors: this process may use $all" >&2
    continue
  fi
  [[ " ${counts[*]} " == *" $c "* ]] || counts+=("$c")
done

# "wall cpu peak_kB" of one run of the command held to the first $1 usable
# processors; its files go to a fresh folder, counted after the run.
measure() {
  local n=$1
  shift
  rm -rf "$work/out"
  mkdir "$work/out"
  python3 -c '
import os, resource, subprocess, sys, time
cpus = set(int(c) for c in sys.argv[1].split(","))
start = time.perf_counter()
subprocess.run(sys.argv[2:], check=True, stderr=subprocess.DEVNULL,
               preexec_fn=lambda: os.sched_setaffinity(0, cpus))
wall = time.perf_counter() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f %d" % (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss))
' "$(IFS=,; echo "${usable[*]:0:n}")" "$@"
  local written
  written="$(find "$work/out" -type f | wc -l)"
  if [ "$written" -ne "$frames" ]; then
    echo "error: $(basename "$1") wrote $written files, not $frames" >&2
    exit 1
  fi
}

last=$((frames - 1))
ours_command() { # extension
  command=("$program" render "$work/in.$1" -o "$work/out/t_####.$1" --frames "0-$last"
    --blend-mode normal --cell-size 100 --line-width 2 --grid-rotation 0 --antialiasing off
    --line-color "#FF8000")
}
peer_command() { # extension
  case "$1" in
    exr) command=(oiiotool --frames "0-$last" "$work/in.exr" -o "$work/out/o_%04d.exr") ;;
    *) command=(ffmpeg -v error -y -loop 1 -i "$work/in.png" -vf "drawgrid=w=100:h=100:t=2:c=0xFF8000@1"
      -frames:v "$frames" "$work/out/o_%04d.$1") ;;
  esac
}
peer_name() { if [ "$1" = exr ]; then echo oiiotool; else echo ffmpeg; fi; }

declare -A best
keep() { # key "wall cpu kB"
  local old="${best[$1]:-}"
  if [ -z "$old" ] || awk -v a="${2%% *}" -v b="${old%% *}" 'BEGIN {exit !(a < b)}'; then
    best[$1]="$2"
  fi
}

for ((round = 1; round <= rounds; round++)); do
  for n in "${counts[@]}"; do
    for format in $formats; do
      ours_command "$format"
      keep "ours $format $n" "$(measure "$n" "${command[@]}")"
      peer_command "$format"
      keep "peer $format $n" "$(measure "$n" "${command[@]}")"
    done
  done
done

echo "$frames frames of ${width}x${height}; least wall time of $rounds rounds; $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $all processors usable; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-4s %4s | %-28s | %-8s %-28s | %10s %12s\n' format cpus "ours wall / CPU / peak" peer "wall / CPU / peak" throughput "wall*N/CPU"
for format in $formats; do
  for n in "${counts[@]}"; do
    read -r ow oc ok <<<"${best[ours $format $n]}"
    read -r pw pc pk <<<"${best[peer $format $n]}"
    awk -v f="$format" -v n="$n" -v ow="$ow" -v oc="$oc" -v ok="$ok" -v p="$(peer_name "$format")" \
      -v pw="$pw" -v pc="$pc" -v pk="$pk" 'BEGIN {
        printf "%-4s %4d | %7.2f s %7.2f s %6.0f MB | %-8s %7.2f s %7.2f s %6.0f MB | %10.2f %12.2f\n",
          f, n, ow, oc, ok / 1024, p, pw, pc, pk / 1024, pw / ow, ow * n / oc }'
  done
done
