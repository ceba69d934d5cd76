#!/usr/bin/env bash
# Takes docs/shotcut-trellisant.png: Shotcut 22.12 on a virtual X server, run
# as an ordinary user, with the filter applied to a clip and its controls in
# the Filters panel. Needs the trellisant package installed (Shotcut reads
# filters from /usr/share/shotcut/qml/filters/ only), Shotcut
# (scripts/shotcut-install.sh), Xvfb, ffmpeg and xdotool (only here:
# apt-get install --no-install-recommends xdotool). The clicks aim at
# Shotcut's default layout on a 1600 x 1000 screen; look at the picture
# before keeping it.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f /usr/share/shotcut/qml/filters/trellisant/meta.qml ]] || {
  echo "error: install the trellisant package first (scripts/package-deb.sh, then apt-get install)" >&2
  exit 1
}
output=${1:-$PWD/docs/shotcut-trellisant.png}
work=$(mktemp -d)
chmod 755 "$work"
source tests/package/support/shotcut_session.sh
cleanup() {
  stop_shotcut
  rm -rf "$work"
}
trap cleanup EXIT
ffmpeg -nostdin -v error -f lavfi \
  -i "gradients=s=1280x720:c0=0x3060c0:c1=0xe0e0f0:x0=0:y0=0:x1=1280:y1=720:seed=1" \
  -frames:v 1 "$work/clip.png"
shotcut_project "$work/project.mlt" "$work/clip.png" 1280 720 250
start_shotcut "$work" "$work/project.mlt" 1600x1000x24
sleep 20
window=$(xdotool search --onlyvisible --name Shotcut | tail -n 1)
xdotool windowmove "$window" 0 0 windowsize "$window" 1600 1000
sleep 2
xdotool mousemove 300 860 click 1 # the clip on V1
sleep 1
xdotool mousemove 103 708 click 1 # the Filters tab
sleep 2
xdotool mousemove 100 165 click 1 # the filter in the clip's list
sleep 4
ffmpeg -nostdin -v error -f x11grab -i "$DISPLAY" -frames:v 1 -y "$output"
echo "wrote $output"
