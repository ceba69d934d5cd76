#!/usr/bin/env bash
# The frei0r filter in Kdenlive 22.12, with the effect description built
# from the plug-in's declaration.
#
#   kdenlive_test.sh render TRELLISANT FREI0R_DIR DESCRIPTION WORK_DIR
#     A Kdenlive project using the effect with keyframes, rendered the way
#     Kdenlive renders (the project with a consumer, run by kdenlive_render),
#     gives every frame byte for byte as `trellisant render --depth 8`.
#   kdenlive_test.sh loads TRELLISANT FREI0R_DIR DESCRIPTION WORK_DIR
#     Kdenlive itself, on a virtual X server, opens that project and builds
#     the effect's controls from the description: every parameter of it.
#     Kdenlive drops a description it cannot read without a word, so only
#     its own account of what it parsed shows that the file is accepted.
#
# Exits 77 (skipped) when Kdenlive, ffmpeg or Xvfb is not installed.
set -euo pipefail

mode=$1 trellisant=$2 frei0r_dir=$3 description=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)

needed=(ffmpeg melt kdenlive_render)
[[ $mode == loads ]] && needed+=(kdenlive Xvfb dbus-daemon)
for program in "${needed[@]}"; do
  if ! command -v "$program" >/dev/null; then
    echo "skipped: $program is not installed"
    exit 77
  fi
done

rm -rf "$work"
mkdir -p "$work"
export FREI0R_PATH=$frei0r_dir LC_ALL=C

# An opaque clip: Kdenlive composites every track over black, which leaves
# opaque pixels as they are.
width=320 height=180 frames=5
clip=$work/clip.png
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${width}x${height}" -frames:v 1 "$clip"

# Keyframes at the first and the last frame; Kdenlive writes times.
timecode() { awk -v frame="$1" 'BEGIN { printf "00:00:%06.3f", frame / 25 }'; }
last=$((frames - 1))
fill_project() { # consumer output
  sed -e "s|@DIR@|$work|g" -e "s|@CLIP@|$clip|g" -e "s|@WIDTH@|$width|g" \
    -e "s|@HEIGHT@|$height|g" -e "s|@LENGTH@|$frames|g" -e "s|@OUT@|$(timecode $last)|g" \
    -e "s|@CELL_FROM@|0.03125|g" -e "s|@CELL_TO@|0.0625|g" -e "s|@CONSUMER@|$1|" \
    "$here/kdenlive_project.kdenlive.in" >"$2"
}

raw() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgba -; }

if [[ $mode == render ]]; then
  project=$work/render.mlt
  fill_project "<consumer mlt_service=\"avformat\" target=\"$work/kdenlive%d.png\" f=\"image2\" vcodec=\"png\" pix_fmt=\"rgba\" in=\"0\" out=\"$last\"/>" "$project"
  QT_QPA_PLATFORM=offscreen kdenlive_render "$(command -v melt)" "$project" "$work/kdenlive%d.png" \
    >"$work/kdenlive_render.log" 2>&1 || {
    cat "$work/kdenlive_render.log"
    echo "FAILED: kdenlive_render"
    exit 1
  }
  # The same values in the plug-in's units: keys at frames 0 and $last.
  "$trellisant" render "$clip" -o "$work/trellisant_#.png" --depth 8 --frames "0-$last" --fps 25 \
    --grid-geometry hex --grid-anchor face \
    --key "grid-center@0=160,90" --key "grid-center@$last=80,90" \
    --key "grid-rotation@0=0" --key "grid-rotation@$last=90" \
    --key "cell-size@0=31.25" --key "cell-size@$last=62.5" \
    --line-width 4 --line-color '#FF8000' --line-opacity 75 --blend-mode multiply \
    >"$work/trellisant.log" 2>&1
  failed=0
  previous=$(raw "$clip" | md5sum)
  for ((frame = 0; frame < frames; ++frame)); do
    expected=$work/trellisant_$frame.png actual=$work/kdenlive$((frame + 1)).png
    if ! cmp -s <(raw "$actual") <(raw "$expected"); then
      echo "FAILED: frame $frame: $actual differs from $expected"
      failed=1
    fi
    # Every frame shows the keyframes moving the grid.
    this=$(raw "$expected" | md5sum)
    if [[ $this == "$previous" ]]; then
      echo "FAILED: frame $frame equals the frame before it (or the clip)"
      failed=1
    fi
    previous=$this
  done
  ((failed == 0)) && echo "kdenlive_render: $frames keyframed frames equal trellisant's"
  exit $failed
fi

# loads: a clean user: the description in the user's effects folder, no
# settings, temporary files of its own (Kdenlive keeps a crash marker there).
export HOME=$work/home TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME/.local/share/kdenlive/effects" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$description" "$HOME/.local/share/kdenlive/effects/"
project=$work/project.kdenlive
fill_project "" "$project"
parameters=$(grep -c '<parameter ' "$description")

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# Xvfb picks a free display and names it on descriptor 3.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids=($! "${pids[@]}")
for ((tenth = 0; tenth < 300; ++tenth)); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || {
  cat "$work/xvfb.log"
  echo "FAILED: Xvfb did not start"
  exit 1
}
export DISPLAY=:$(head -n 1 "$work/display")
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
pids=("${bus##*$'\n'}" "${pids[@]}")

log=$work/kdenlive.log
: >"$log"
QT_LOGGING_RULES="*.debug=true;qt.*=false;kf.*=false" kdenlive "$project" </dev/null >"$log" 2>&1 &
pids=($! "${pids[@]}")
# Kdenlive logs each parameter it sets and, once the effect's model is
# built, how many parameters it found. Without a readable description it
# falls back on MLT's metadata: parameters named 0..14, choices hidden.
built='END parsing of  "frei0r.trellisant" . Number of found parameters'
for ((second = 0; second < 180; ++second)); do
  grep -qF "$built" "$log" && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 1
done
failed=0
if ! grep -qF "$built $parameters" "$log"; then
  tail -n 40 "$log"
  echo "FAILED: Kdenlive did not build frei0r.trellisant with the $parameters parameters of its description"
  failed=1
fi
while read -r name; do
  if ! grep -qF "\"frei0r.trellisant\" : Setting parameter  \"$name\"" "$log"; then
    echo "FAILED: Kdenlive has no parameter \"$name\""
    failed=1
  fi
done < <(sed -n 's/.*<parameter [^>]*name="\([^"]*\)".*/\1/p' "$description")
((failed == 0)) && echo "Kdenlive built the effect's $parameters parameters from $(basename "$description")"
exit $failed
