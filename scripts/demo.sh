#!/usr/bin/env bash
# The main job: builds the module and the offline host, then renders a still
# with a hex grid over the built-in test image. Extra arguments go to
# `trellisant render` (for example an input image, or other parameters).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/install-deps.sh --render-only
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target trellisant ZN_Trellisant

output="${TRELLISANT_DEMO_OUTPUT:-$root/trellisant-demo.png}"
build/default/bin/trellisant render -o "$output" \
  --grid-geometry hex --cell-size 120 --line-width 6 --line-color '#FF8000' \
  --blend-mode normal "$@"
echo "Rendered: $output"
