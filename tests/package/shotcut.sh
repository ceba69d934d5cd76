#!/usr/bin/env bash
# With the package installed and FREI0R_PATH unset: Shotcut, installed over
# an empty stand-in for the frei0r-plugins collection, lists the filter from
# its installed folder, and a keyframed Shotcut project rendered through
# melt gives every frame byte for byte as `trellisant render --depth 8`.
# Run by scripts/test-package.sh with WORK_DIR set (scratch space).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$WORK_DIR
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v shotcut >/dev/null || fail "Shotcut is not installed; scripts/install-deps.sh installs it"
folder=/usr/share/shotcut/qml/filters/trellisant
for file in meta.qml ui.qml; do
  [[ -f $folder/$file ]] || fail "the package installed no $folder/$file"
done
# The collection itself must not have come in with Shotcut.
others=$(find /usr/lib/frei0r-1 -mindepth 1 ! -name trellisant.so 2>/dev/null | head -n 5)
[[ -z $others ]] || fail "/usr/lib/frei0r-1 holds more than the trellisant filter: $others"
echo "ok: /usr/lib/frei0r-1 holds only trellisant.so; Shotcut's filter folder is installed"

unset FREI0R_PATH
export LC_ALL=C
source "$here/support/shotcut_session.sh"
width=320 height=180 frames=5 last=4
chmod 755 "$work"
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${width}x${height}" -frames:v 1 "$work/clip.png"
shotcut_project "$work/project.mlt" "$work/clip.png" $width $height $frames
melt "$work/project.mlt" -consumer "avformat:$work/shotcut%d.png" f=image2 vcodec=png pix_fmt=rgba \
  >"$work/melt.log" 2>&1 || fail "melt could not render the Shotcut project: $(tail -n 5 "$work/melt.log")"
# The project's values in the plug-in's units, keys at frames 0 and 4.
trellisant render "$work/clip.png" -o "$work/trellisant_#.png" --depth 8 --frames "0-$last" --fps 25 \
  --grid-geometry hex --grid-anchor face \
  --key "grid-center@0=160,90" --key "grid-center@$last=80,90" \
  --key "grid-rotation@0=0" --key "grid-rotation@$last=90" \
  --key "cell-size@0=31.25" --key "cell-size@$last=62.5" \
  --line-width 4 --line-color '#FF8000' --line-opacity 75 --blend-mode multiply >"$work/trellisant.log" 2>&1 ||
  fail "trellisant render: $(cat "$work/trellisant.log")"
raw() { ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt rgba -; }
previous=$(raw "$work/clip.png" | md5sum)
for ((frame = 0; frame < frames; ++frame)); do
  expected=$work/trellisant_$frame.png actual=$work/shotcut$((frame + 1)).png
  cmp -s <(raw "$actual") <(raw "$expected") || fail "frame $frame: $actual differs from $expected"
  this=$(raw "$expected" | md5sum)
  [[ $this != "$previous" ]] || fail "frame $frame equals the frame before it (or the clip)"
  previous=$this
done
echo "ok: melt renders the keyframed Shotcut project's $frames frames as trellisant does"

# Shotcut itself, as an ordinary user: it reads the filter's metadata and
# lists it under its name (the list the Filters panel and its search use).
trap stop_shotcut EXIT
start_shotcut "$work" "$work/project.mlt" 1280x800x24
listed='<FilterController::loadFilterMetadata> added filter "ZN Trellisant"'
for ((second = 0; second < 120; ++second)); do
  grep -qF "$listed" "$work/shotcut.log" && break
  kill -0 "${shotcut_session_pids[0]}" 2>/dev/null || break
  sleep 1
done
grep -qF "$listed" "$work/shotcut.log" || {
  tail -n 30 "$work/shotcut.log"
  fail "Shotcut did not list the filter"
}
echo "ok: Shotcut lists the filter \"ZN Trellisant\""
