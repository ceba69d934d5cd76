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
# FREI0R_DIR "-" leaves FREI0R_PATH unset, for the installed package: the
# hosts then find the filter in the system's frei0r folder, and Kdenlive the
# description where it is installed.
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
export LC_ALL=C
if [[ $frei0r_dir == - ]]; then
  unset FREI0R_PATH
else
  export FREI0R_PATH=$frei0r_dir
fi

# An opaque clip: Kdenlive composites every track over black, which leaves
# opaque pixels as they are.
width=320 height=180 frames=5
clip=$work/clip.png
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${width}x${height}" -frames:v 1 "$clip"

source "$here/kdenlive_session.sh"
last=$((frames - 1))

raw() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgba -; }

if [[ $mode == render ]]; then
  project=$work/render.mlt
  kdenlive_project "$project" "$clip" $width $height $frames 0.03125 0.0625 \
    "<consumer mlt_service=\"avformat\" target=\"$work/kdenlive%d.png\" f=\"image2\" vcodec=\"png\" pix_fmt=\"rgba\" in=\"0\" out=\"$last\"/>"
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

# loads: a clean user, the description in the user's effects folder.
project=$work/project.kdenlive
kdenlive_project "$project" "$clip" $width $height $frames 0.03125 0.0625
parameters=$(grep -c '<parameter ' "$description")
trap stop_kdenlive EXIT
start_kdenlive "$work" "$description" "$project" 1600x1000x24
# Kdenlive logs each parameter it sets and, once the effect's model is
# built, how many parameters it found. Without a readable description it
# falls back on MLT's metadata: parameters named 0..14, choices hidden.
wait_for_effect "$work" || true
log=$work/kdenlive.log
failed=0
if ! grep -qF "$kdenlive_built $parameters" "$log"; then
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
