#!/usr/bin/env bash
# With the package installed and FREI0R_PATH unset: ffmpeg, melt and
# gst-launch-1.0 each find the frei0r filter in the system's frei0r folder and
# give the same bytes as `trellisant render --depth 8` with the same values.
# Run by scripts/test-package.sh with WORK_DIR set (scratch space).
set -euo pipefail
unset FREI0R_PATH
export LC_ALL=C

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A host could load another copy of the filter from a folder searched first.
for other in "${HOME:-/nonexistent}/.frei0r-1/lib/trellisant.so" /usr/local/lib/frei0r-1/trellisant.so; do
  [[ ! -e $other ]] || fail "$other would shadow the packaged filter; remove it first"
done

width=320 height=192 # ffmpeg passes frames unpadded only for widths that are multiples of 16
size=${width}x${height}
cd "$WORK_DIR"

# Raw RGBA bytes of an image, as stored.
raw() { ffmpeg -nostdin -v error -y -i "$1" -f rawvideo -pix_fmt rgba "$2"; }

# The chart every look is drawn over: trellisant's own, with invisible lines.
trellisant render -o chart.png --size "$size" --depth 8 --blend-mode Normal --line-opacity 0 ||
  fail "trellisant could not render the chart"
raw chart.png chart.rgba

# The filter's parameters in order (title and type), as melt reads them from
# the installed filter; GStreamer names its properties after the titles.
mapfile -t titles < <(melt -query filter=frei0r.trellisant 2>/dev/null | sed -n 's/^    title: //p')
mapfile -t types < <(melt -query filter=frei0r.trellisant 2>/dev/null | sed -n 's/^    type: //p')
((${#titles[@]} > 0 && ${#titles[@]} == ${#types[@]})) || fail "melt does not list the filter's parameters"

# Each look as trellisant options; the frei0r values come from `trellisant params --frei0r`.
look0=(--grid-geometry Hex --grid-center 160,90 --grid-anchor Face --grid-rotation 17.5 --cell-size 37.25
  --line-width 3.5 --line-color '#FF8000' --blend-mode "Soft Light")
look1=(--grid-geometry Triangle --grid-rotation 200 --cell-size 45 --cell-scale-u 150 --line-width 2.25
  --blend-mode Dither --dither-seed 4321 --opacity 80 --line-opacity 60 --antialiasing off)
look2=(--grid-geometry Diamond --grid-center 100,70 --cell-size 60 --line-width 6 --line-color '#2040C0'
  --blend-mode Multiply)

passed=0
for i in 0 1 2; do
  declare -n options=look$i
  trellisant render chart.png -o "expected$i.png" --depth 8 "${options[@]}" ||
    fail "look $i: trellisant failed"
  raw "expected$i.png" "expected$i.rgba"
  cmp -s "expected$i.rgba" chart.rgba && fail "look $i leaves the chart unchanged"
  params=$(trellisant params --frei0r --size "$size" "${options[@]}")
  echo "look $i: ${options[*]} -> $params"
  IFS='|' read -r -a values <<<"$params"

  ffmpeg -nostdin -v error -y -i chart.png -vf "frei0r=filter_name=trellisant:filter_params=$params" \
    -pix_fmt rgba -frames:v 1 "ffmpeg$i.png" || fail "look $i: ffmpeg failed"
  raw "ffmpeg$i.png" "ffmpeg$i.rgba"
  cmp -s "ffmpeg$i.rgba" "expected$i.rgba" || fail "look $i: ffmpeg's frame differs from trellisant's ($params)"

  # melt takes the values by index; booleans 1/0, colours #rrggbb.
  melt_properties=() gst_properties=()
  for j in "${!values[@]}"; do
    value=${values[$j]}
    name=$(tr 'A-Z ' 'a-z-' <<<"${titles[$j]}")
    case ${types[$j]} in
    boolean)
      melt_properties+=("$j=$([[ $value == y ]] && echo 1 || echo 0)")
      gst_properties+=("$name=$([[ $value == y ]] && echo true || echo false)")
      ;;
    color)
      IFS=/ read -r red green blue <<<"$value"
      melt_properties+=("$j=$(awk -v r="$red" -v g="$green" -v b="$blue" \
        'BEGIN { printf "#%02x%02x%02x", r * 255 + 0.5, g * 255 + 0.5, b * 255 + 0.5 }')")
      gst_properties+=("$name-r=$red" "$name-g=$green" "$name-b=$blue")
      ;;
    string)
      melt_properties+=("$j=$value")
      gst_properties+=("$name=\"$value\"")
      ;;
    *)
      melt_properties+=("$j=$value")
      gst_properties+=("$name=$value")
      ;;
    esac
  done
  cat >profile <<PROFILE
description=chart
frame_rate_num=25
frame_rate_den=1
width=$width
height=$height
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=$width
display_aspect_den=$height
colorspace=709
PROFILE
  rm -f melt*.png
  melt -silent -profile profile avformat:chart.png out=0 -filter frei0r.trellisant "${melt_properties[@]}" \
    -consumer avformat:"melt$i-%d.png" f=image2 vcodec=png pix_fmt=rgba </dev/null >melt.log 2>&1 ||
    fail "look $i: melt failed: $(cat melt.log)"
  [[ -f melt$i-1.png ]] || fail "look $i: melt wrote no frame: $(cat melt.log)"
  raw "melt$i-1.png" "melt$i.rgba"
  cmp -s "melt$i.rgba" "expected$i.rgba" || fail "look $i: melt's frame differs from trellisant's (${melt_properties[*]})"

  # GStreamer: raw RGBA in and out, so that nothing but the filter touches the pixels.
  gst-launch-1.0 -q filesrc location=chart.rgba blocksize=$((width * height * 4)) \
    ! rawvideoparse format=rgba width=$width height=$height framerate=1/1 \
    ! frei0r-filter-trellisant "${gst_properties[@]}" \
    ! filesink location="gst$i.rgba" </dev/null >gst.log 2>&1 ||
    fail "look $i: gst-launch-1.0 failed: $(cat gst.log)"
  cmp -s "gst$i.rgba" "expected$i.rgba" ||
    fail "look $i: GStreamer's frame differs from trellisant's (${gst_properties[*]})"
  passed=$((passed + 1))
done
echo "ok: ffmpeg, melt and gst-launch-1.0 found the filter without FREI0R_PATH and matched trellisant byte for byte ($passed looks)"
