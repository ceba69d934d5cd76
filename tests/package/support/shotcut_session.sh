# Sourced by tests/package/shotcut.sh and scripts/shotcut-screenshot.sh: a
# Shotcut project using the filter, and Shotcut on a virtual X server of
# its own, run as an ordinary user.
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../../support/virtual_display.sh"
#
# shotcut_project OUTPUT CLIP WIDTH HEIGHT FRAMES
# Writes a project as Shotcut saves one: CLIP (an opaque image of WIDTH x
# HEIGHT) on track V1 for FRAMES frames at 25 fps above Shotcut's black
# background track, with the filter keyframed from the first to the last
# frame. The clip is opaque, so no track blend is needed (Shotcut's own,
# frei0r.cairoblend, is in the collection that is not installed).
shotcut_project() {
  local output=$1 clip=$2 width=$3 height=$4 frames=$5 last out
  last=$((frames - 1))
  out=$(awk -v frame="$last" 'BEGIN { printf "00:00:%06.3f", frame / 25 }')
  cat >"$output" <<MLT
<?xml version="1.0" standalone="no"?>
<mlt LC_NUMERIC="C" version="7.12.0" title="Shotcut version 22.12.21" producer="main_bin">
  <profile description="automatic" width="$width" height="$height" progressive="1" sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="$width" display_aspect_den="$height" frame_rate_num="25" frame_rate_den="1" colorspace="709"/>
  <playlist id="main_bin">
    <property name="xml_retain">1</property>
  </playlist>
  <producer id="black" in="00:00:00.000" out="$out">
    <property name="length">$frames</property>
    <property name="eof">pause</property>
    <property name="resource">0</property>
    <property name="aspect_ratio">1</property>
    <property name="mlt_service">color</property>
    <property name="mlt_image_format">rgba</property>
  </producer>
  <playlist id="background">
    <entry producer="black" in="00:00:00.000" out="$out"/>
  </playlist>
  <producer id="producer0" in="00:00:00.000" out="$out">
    <property name="length">$frames</property>
    <property name="eof">pause</property>
    <property name="resource">$clip</property>
    <property name="ttl">1</property>
    <property name="aspect_ratio">1</property>
    <property name="mlt_service">qimage</property>
    <property name="shotcut:caption">$(basename "$clip")</property>
    <filter id="filter0" out="$out">
      <property name="mlt_service">frei0r.trellisant</property>
      <property name="shotcut:filter">trellisant</property>
      <property name="Grid Geometry">Hex</property>
      <property name="Grid Center X">00:00:00.000=0.5;$out=0.25</property>
      <property name="Grid Center Y">0.5</property>
      <property name="Grid Anchor">Face</property>
      <property name="Grid Rotation">00:00:00.000=0;$out=0.25</property>
      <property name="Cell Size">00:00:00.000=0.03125;$out=0.0625</property>
      <property name="Cell Scale U">0.1</property>
      <property name="Cell Scale V">0.1</property>
      <property name="Line Width">0.04</property>
      <property name="Line Color">#ff8000</property>
      <property name="Line Opacity">0.75</property>
      <property name="Blend Mode">Multiply</property>
      <property name="Opacity">1</property>
      <property name="Antialiasing">1</property>
      <property name="Dither Seed">0.1</property>
    </filter>
  </producer>
  <playlist id="playlist0">
    <property name="shotcut:video">1</property>
    <property name="shotcut:name">V1</property>
    <entry producer="producer0" in="00:00:00.000" out="$out"/>
  </playlist>
  <tractor id="tractor0" title="Shotcut version 22.12.21" in="00:00:00.000" out="$out">
    <property name="shotcut">1</property>
    <track producer="background"/>
    <track producer="playlist0"/>
  </tractor>
</mlt>
MLT
}

# start_shotcut WORK_DIR PROJECT SCREEN
# Starts Xvfb (SCREEN such as 1600x1000x24) and Shotcut on PROJECT as the
# ordinary user nobody (when run as root; setpriv runs Shotcut in its own
# process, so that stop_shotcut ends it) with a home of its own in
# WORK_DIR; Shotcut's log is WORK_DIR/shotcut.log. Sets DISPLAY and
# shotcut_session_pids; stop_shotcut ends them.
start_shotcut() {
  local work=$1 project=$2 screen=$3
  local home=$work/home
  mkdir -p "$home" "$work/runtime"
  chmod 700 "$work/runtime"
  shotcut_session_pids=()
  start_virtual_display "$work" "$screen" || return 1
  shotcut_session_pids=("$virtual_display_pid")
  local as_user=()
  if [[ $(id -u) -eq 0 ]]; then
    chown -R nobody:nogroup "$home" "$work/runtime"
    chmod o+rx "$work"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  fi
  : >"$work/shotcut.log"
  "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" LC_ALL=C.UTF-8 \
    XDG_RUNTIME_DIR="$work/runtime" LIBGL_ALWAYS_SOFTWARE=1 \
    ${FREI0R_PATH:+FREI0R_PATH="$FREI0R_PATH"} shotcut --noupgrade "$project" </dev/null >"$work/shotcut.log" 2>&1 &
  shotcut_session_pids=($! "${shotcut_session_pids[@]}")
}

stop_shotcut() {
  local pid
  for pid in "${shotcut_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  shotcut_session_pids=()
}

# screenshot OUTPUT.png: the whole virtual screen.
screenshot() {
  ffmpeg -nostdin -v error -f x11grab -i "$DISPLAY" -frames:v 1 -y "$1"
}
