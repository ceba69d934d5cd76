# Sourced by the editors' session scripts (tests/editors/kdenlive_session.sh,
# tests/package/support/shotcut_session.sh).
#
# start_virtual_display WORK_DIR SCREEN
# Starts Xvfb on a free display (it names the display on descriptor 3), with
# SCREEN such as 1600x1000x24 and its log in WORK_DIR/xvfb.log, waits up to
# 30 s for it, and exports DISPLAY. Sets virtual_display_pid.
start_virtual_display() {
  local work=$1 screen=$2 tenth
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  virtual_display_pid=$!
  for ((tenth = 0; tenth < 300; ++tenth)); do
    [[ -s $work/display ]] && break
    sleep 0.1
  done
  if [[ ! -s $work/display ]]; then
    cat "$work/xvfb.log"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=:$(head -n 1 "$work/display")
}
