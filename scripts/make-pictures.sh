#!/usr/bin/env bash
# Renders the README's pictures with the real frei0r module through ffmpeg:
# each geometry, a handful of blend modes, and every blend mode side by side
# (docs/blend-modes.png, labelled), over the built-in chart. Writes small
# PNGs into docs/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target trellisant trellisant_frei0r

bin="$root/build/default/bin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p docs

# The input: the built-in chart (partly transparent), lines invisible.
"$bin/trellisant" render -o "$work/chart.png" --size 192x128 --depth 8 \
  --blend-mode Normal --line-opacity 0

# filter_params: Grid Geometry | Grid Center X | Grid Center Y | Grid Anchor |
# Grid Rotation | Cell Size | Cell Scale U | Cell Scale V | Line Width |
# Line Color | Line Opacity | Blend Mode | Opacity | Antialiasing | Dither Seed
picture() {
  local name="$1" params="$2"
  FREI0R_PATH="$bin" ffmpeg -nostdin -v error -y -i "$work/chart.png" \
    -vf "frei0r=filter_name=trellisant:filter_params=$params" -pix_fmt rgba "docs/$name.png"
  echo "docs/$name.png"
}
orange="1/0.5/0"
picture frei0r-square   "Square|0.5|0.5|Vertex|0|0.024|0.1|0.1|0.03|$orange|1|Normal"
picture frei0r-diamond  "Diamond|0.5|0.5|Vertex|0|0.032|0.1|0.1|0.03|$orange|1|Normal"
picture frei0r-triangle "Triangle|0.5|0.5|Vertex|0|0.032|0.1|0.1|0.03|$orange|1|Normal"
picture frei0r-hex      "Hex|0.5|0.5|Face|0|0.024|0.1|0.1|0.03|$orange|1|Normal"
picture frei0r-multiply "Hex|0.5|0.5|Face|0.0417|0.024|0.1|0.1|0.06|0/0.5/1|1|Multiply"
picture frei0r-stencil  "Square|0.5|0.5|Vertex|0.125|0.024|0.1|0.1|0.06|1/1/1|1|Stencil Alpha"
picture frei0r-silhouette "Diamond|0.5|0.5|Vertex|0|0.032|0.15|0.1|0.05|1/1/1|1|Silhouette Alpha"
picture frei0r-difference "Triangle|0.5|0.5|Face|0|0.04|0.1|0.1|0.08|1/1/1|1|Difference"
picture frei0r-dither   "Hex|0.5|0.5|Face|0|0.032|0.1|0.1|0.1|1/1/1|1|Dither|1|y|0.1"

# Every blend mode, in the popup's order as `trellisant params` lists them, at a
# Line Opacity of 60 % (the dither modes choose line or layer per pixel by it).
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[[ -f $font ]] || { echo "error: $font is missing (Debian package fonts-dejavu-core)" >&2; exit 1; }
"$bin/trellisant" render -o "$work/tile.png" --size 160x100 --depth 8 --blend-mode Normal --line-opacity 0
modes=$("$bin/trellisant" params | sed -n 's/.*--blend-mode.*choices (by name or number) \([^;]*\);.*/\1/p' |
  sed 's/, */\n/g' | sed 's/^[0-9]* //')
count=0
while IFS= read -r mode; do
  [[ -n $mode ]] || continue
  FREI0R_PATH="$bin" ffmpeg -nostdin -v error -y -i "$work/tile.png" -vf \
    "frei0r=filter_name=trellisant:filter_params=Hex|0.5|0.5|Face|0|0.032|0.1|0.1|0.06|$orange|0.6|$mode|1|y|0.1,drawtext=fontfile=$font:text='$mode':x=4:y=h-th-4:fontsize=13:fontcolor=white:box=1:boxcolor=black@0.7:boxborderw=3" \
    -pix_fmt rgba "$work/mode_$(printf %02d "$count").png"
  count=$((count + 1))
done <<<"$modes"
((count == 21)) || { echo "error: found $count blend modes, not 21" >&2; exit 1; }
ffmpeg -nostdin -v error -y -framerate 1 -i "$work/mode_%02d.png" \
  -vf "tile=7x3:padding=4:margin=4:color=0x303030" -frames:v 1 -pix_fmt rgba docs/blend-modes.png
echo "docs/blend-modes.png"
