# Sourced by kdenlive_test.sh and scripts/kdenlive-screenshot.sh: a Kdenlive
# project using the effect, and Kdenlive on a virtual X server of its own.

kdenlive_session_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$kdenlive_session_dir/../support/virtual_display.sh"

# kdenlive_project OUTPUT CLIP WIDTH HEIGHT FRAMES CELL_FROM CELL_TO [CONSUMER]
# Writes the project: CLIP (an image of WIDTH x HEIGHT) on track V1 for
# FRAMES frames at 25 fps, keyframes at the first and the last frame (Cell
# Size in frei0r units from CELL_FROM to CELL_TO); CONSUMER, an MLT
# <consumer> element, is what Kdenlive adds when it hands a project to
# kdenlive_render.
kdenlive_project() {
  local output=$1 clip=$2 width=$3 height=$4 frames=$5 from=$6 to=$7 consumer=${8:-}
  local out
  out=$(awk -v frame="$((frames - 1))" 'BEGIN { printf "00:00:%06.3f", frame / 25 }')
  sed -e "s|@DIR@|$(dirname "$output")|g" -e "s|@CLIP@|$clip|g" -e "s|@WIDTH@|$width|g" \
    -e "s|@HEIGHT@|$height|g" -e "s|@LENGTH@|$frames|g" -e "s|@OUT@|$out|g" \
    -e "s|@CELL_FROM@|$from|g" -e "s|@CELL_TO@|$to|g" -e "s|@CONSUMER@|$consumer|" \
    "$kdenlive_session_dir/kdenlive_project.kdenlive.in" >"$output"
}

# start_kdenlive WORK_DIR DESCRIPTION PROJECT SCREEN
# Starts Xvfb (SCREEN such as 1600x1000x24), a session bus and Kdenlive on
# PROJECT as a clean user whose effects folder holds DESCRIPTION, with its
# debug log in WORK_DIR/kdenlive.log. Sets DISPLAY, kdenlive_pid and
# kdenlive_session_pids (all three, Kdenlive first); stop_kdenlive ends them.
start_kdenlive() {
  local work=$1 description=$2 project=$3 screen=$4 bus
  export HOME=$work/home TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$HOME/.local/share/kdenlive/effects" "$TMPDIR" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # An installed description is found where it lies; any other is the user's own.
  case $description in
    /usr/share/kdenlive/effects/* | /usr/local/share/kdenlive/effects/*) ;;
    *) cp "$description" "$HOME/.local/share/kdenlive/effects/" ;;
  esac
  kdenlive_session_pids=()
  start_virtual_display "$work" "$screen" || return 1
  kdenlive_session_pids=("$virtual_display_pid")
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
  kdenlive_session_pids=("${bus##*$'\n'}" "${kdenlive_session_pids[@]}")
  : >"$work/kdenlive.log"
  QT_LOGGING_RULES="*.debug=true;qt.*=false;kf.*=false" kdenlive "$project" </dev/null \
    >"$work/kdenlive.log" 2>&1 &
  kdenlive_pid=$!
  kdenlive_session_pids=("$kdenlive_pid" "${kdenlive_session_pids[@]}")
}

stop_kdenlive() {
  local pid
  for pid in "${kdenlive_session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  kdenlive_session_pids=()
}

# wait_for_effect WORK_DIR: waits (up to three minutes) until Kdenlive has
# built the effect's model, or has ended.
kdenlive_built='END parsing of  "frei0r.trellisant" . Number of found parameters'
wait_for_effect() {
  local second
  for ((second = 0; second < 180; ++second)); do
    grep -qF "$kdenlive_built" "$1/kdenlive.log" && return 0
    kill -0 "$kdenlive_pid" 2>/dev/null || return 1
    sleep 1
  done
  return 1
}
