#!/usr/bin/env bash
# Renders the same layer with `trellisant render` and through the OpenFX
# bundle, and requires the same values: 8-bit and float, at full resolution
# and at downsamples of 1/2 and 3/4 (the bundle at that render scale, from
# the same downsampled layer), whole and in tiles.
#
#   same_as_trellisant.sh TRELLISANT OFX_RENDER_FILE BUNDLE COMPARE_IMAGES WORK_DIR
set -euo pipefail
trellisant=$1 render_file=$2 bundle=$3 compare=$4 work=$5
mkdir -p "$work"

look=(--grid-geometry Hex --grid-center 120.5,70.25 --grid-rotation 15 --cell-size 37.25
      --line-width 3.5 --line-color '#FF8040' --antialiasing on)
ofx_look=(grid_geometry=Hex grid_center=120.5,129.75 grid_rotation=15 cell_size=37.25
          line_width=3.5 line_color=1,0.50196078431372548,0.25098039215686274 antialiasing=1)

for depth in 8 32; do
    ext=tif
    for scale in 1/1 1/2 3/4; do
        tag=${scale/\//_}
        # The layer as the effect sees it: the chart, at the downsample's size.
        "$trellisant" render --size 320x200 --depth $depth --downsample $scale --line-width 0 \
            --blend-mode Normal -o "$work/layer_${depth}_$tag.$ext" >/dev/null
        for mode in Normal "Soft Light" Hue "Dither"; do
            name="${depth}_${tag}_${mode// /_}"
            "$trellisant" render "$work/layer_${depth}_1_1.$ext" --depth $depth --downsample $scale \
                "${look[@]}" --blend-mode "$mode" -o "$work/trellisant_$name.$ext" >/dev/null
            for tiles in 1x1 3x2; do
                "$render_file" "$bundle" "$work/layer_${depth}_$tag.$ext" "$work/ofx_${name}_$tiles.$ext" \
                    --scale $scale --tiles $tiles --full 320x200 "${ofx_look[@]}" "blend_mode=$mode" >/dev/null
                if ! "$compare" "$work/trellisant_$name.$ext" "$work/ofx_${name}_$tiles.$ext" 0 0 >/dev/null; then
                    echo "FAIL: $name in tiles $tiles differs from trellisant render" >&2
                    "$compare" "$work/trellisant_$name.$ext" "$work/ofx_${name}_$tiles.$ext" 0 0 >&2 || true
                    exit 1
                fi
                echo "ok: $name, tiles $tiles: the same values as trellisant render"
            done
        done
    done
done
