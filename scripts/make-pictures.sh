#!/usr/bin/env bash
# Renders the README's pictures with the real frei0r module through ffmpeg:
# each geometry, and a handful of blend modes, over the built-in chart.
# Writes small PNGs into docs/.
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
