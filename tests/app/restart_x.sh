#!/bin/bash
# Runs the program three times on an X display with a window manager (see
# under_x.sh): the first time the window is moved to MOVE_X,MOVE_Y as a user
# would move it, every time its position (the top-left corner of its client
# area) is printed as "position X,Y" and the window is closed with the Back
# key. A window that comes back where it was left prints the same position
# three times. Exit code: the last program's, 99 when no window appeared.
# Usage: under_x.sh restart_x.sh PROGRAM MOVE_X MOVE_Y
program=$1
move_x=$2
move_y=$3
. "$(dirname "$0")/x_window.sh"

position() {
  xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([-0-9]*,[-0-9]*\).*/\1/p'
}

run() {
  "$program" &
  local pid=$!
  local window
  window=$(wait_window "$pid" "^VEXA Atlas$")
  [ -n "$window" ] || { wait "$pid"; exit 99; }
  # Start-up completes and the window manager has framed the window.
  sleep 1
  if [ -n "$1" ]; then
    xdotool windowmove "$window" "$move_x" "$move_y"
    sleep 0.5
  fi
  echo "position $(position "$window")"
  xdotool key --window "$window" XF86Back
  wait_exit "$pid"
}

run move || exit $?
run || exit $?
run
