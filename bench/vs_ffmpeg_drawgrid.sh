#!/usr/bin/env bash
# Whole-frame cost of our grid against ffmpeg's drawgrid filter on the same
# 1920x1080 RGBA frames, one thread each, in one run.
#  - ffmpeg: CPU time (user + system) of 100 frames through drawgrid, less the
#    same run through the copy filter (reading, looping and discarding the
#    frames), per frame.
#  - ours: bench_frame's whole frame through the offline host, 1 thread,
#    Square Normal and Hex Normal, in the look closest to drawgrid's (cell 100,
#    line width 2, no rotation, opaque lines, no antialiasing).
# Prints both per-frame costs and the ratios ours / ffmpeg.
# Usage: bench/vs_ffmpeg_drawgrid.sh [build dir, default build/default]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/default}"
bench_frame="$build/bin/bench_frame"
frames=100
width=1920
height=1080

if ! command -v ffmpeg >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "error: ffmpeg is missing; run this script as root or install it: apt-get install ffmpeg" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends ffmpeg >/dev/null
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

# CPU seconds (user + system) of one ffmpeg run with the given filter chain.
cpu_seconds() {
  local filter="$1"
  local start end
  start="$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)"
  ( ffmpeg -v error -threads 1 -filter_threads 1 -stream_loop $((frames - 1)) \
      -f rawvideo -pix_fmt rgba -s "${width}x${height}" -i "$work/frame.rgba" \
      -vf "$filter" -frames:v "$frames" -f null - )
  end="$(awk '{print $14 + $15 + $16 + $17}' /proc/$$/stat)"
  # clock ticks (cutime + cstime of this shell's waited-for children)
  echo "$start $end" | awk -v hz="$(getconf CLK_TCK)" '{print ($2 - $1) / hz}'
}

copy_s="$(cpu_seconds copy)"
grid_s="$(cpu_seconds "drawgrid=w=100:h=100:t=2:c=0xFF8000@1")"
ffmpeg_ms="$(awk -v g="$grid_s" -v c="$copy_s" -v n="$frames" 'BEGIN {print (g - c) * 1000 / n}')"

TRELLISANT_FRAME_LOOK="cell-size=100,line-width=2,grid-rotation=0,antialiasing=off" \
  "$bench_frame" --benchmark_format=json --benchmark_min_time=0.5 \
  --benchmark_filter="frame smart (square|hex) normal ${width}x${height} threads:1\$" \
  >"$work/frame.json" 2>"$work/frame.err" || { cat "$work/frame.err" >&2; exit 1; }

python3 - "$work/frame.json" "$ffmpeg_ms" "$copy_s" "$grid_s" "$frames" <<'PY'
import json, sys
results, ffmpeg_ms = json.load(open(sys.argv[1])), float(sys.argv[2])
copy_s, grid_s, frames = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
ours = {}
for b in results["benchmarks"]:
    if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
        continue
    unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    geometry = "square" if " square " in b["name"] else "hex"
    ours[geometry] = min(ours.get(geometry, float("inf")), b["real_time"] * unit)
print(f"ffmpeg drawgrid, 1 thread: {ffmpeg_ms:.2f} ms/frame "
      f"(CPU {grid_s:.2f} s drawgrid - {copy_s:.2f} s copy, {frames} frames)")
if ffmpeg_ms <= 0:
    sys.exit("error: drawgrid cost no more than copy; the measurement is too noisy to compare")
for geometry in ("square", "hex"):
    if geometry not in ours:
        sys.exit(f"error: bench_frame reported no {geometry} frame")
    print(f"ours {geometry} normal, 1 thread: {ours[geometry]:.2f} ms/frame, "
          f"ratio to ffmpeg {ours[geometry] / ffmpeg_ms:.2f}")
PY
