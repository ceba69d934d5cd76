#!/usr/bin/env bash
# Takes the README's Kdenlive pictures: Kdenlive 22.12 on a virtual X server
# with the effect applied to a clip,
#  - docs/kdenlive-search.png: the effects list searched for "grid";
#  - docs/kdenlive-trellisant.png: the effect's controls in the effect stack,
#    the play head between two keyframes.
# Needs the default build, Kdenlive, Xvfb, ffmpeg and xdotool (only here:
# apt-get install --no-install-recommends xdotool). The clicks aim at
# Kdenlive's default layout on a 1600 x 1200 screen; look at the pictures
# before keeping them.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$PWD/build/default/bin
docs=$PWD/docs
work=$(mktemp -d)
source tests/editors/kdenlive_session.sh
cleanup() {
  stop_kdenlive
  rm -rf "$work"
}
trap cleanup EXIT
export FREI0R_PATH=$bin LC_ALL=C
shot() { ffmpeg -nostdin -v error -f x11grab -i "$DISPLAY" -frames:v 1 -y "$1" && echo "wrote $1"; }
ffmpeg -nostdin -v error -f lavfi \
  -i "gradients=s=1280x720:c0=0x3060c0:c1=0xe0e0f0:x0=0:y0=0:x1=1280:y1=720:seed=1" \
  -frames:v 1 "$work/clip.png"
kdenlive_project "$work/project.kdenlive" "$work/clip.png" 1280 720 125 0.06 0.12
start_kdenlive "$work" "$bin/kdenlive/frei0r.trellisant.xml" "$work/project.kdenlive" 1600x1200x24
wait_for_effect "$work"
sleep 8
window=$(xdotool search --onlyvisible --class kdenlive | tail -n 1)
xdotool windowmove "$window" 0 0 windowsize "$window" 1600 1200
sleep 3
xdotool mousemove 212 392 click 1 # the Effects tab
sleep 2
xdotool mousemove 200 77 click 1 # its search field
xdotool type --delay 100 grid
sleep 3
shot "$docs/kdenlive-search.png"
xdotool mousemove 199 554 click 1 # the clip on V1
sleep 2
xdotool mousemove 1361 1152 click 1 # the Effect/Composition Stack tab
sleep 2
xdotool mousemove 203 486 click 1 # the ruler, half way through the clip
sleep 3
xdotool mousemove 800 1100
sleep 1
shot "$docs/kdenlive-trellisant.png"
