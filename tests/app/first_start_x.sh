#!/bin/bash
# Runs the program on the X display of tests/support/xvfb_display.sh, waits for
# its window, prints the window's size, takes a screenshot (when a path is
# given) and closes the window with the Back key; the program's exit code is
# this script's.
# Usage: first_start_x.sh PROGRAM [SCREENSHOT.png]
program=$1
shot=$2
. "$(dirname "$0")/x_window.sh"
"$program" &
pid=$!
window=$(wait_window "$pid" "^VEXA Atlas$")
[ -n "$window" ] || { wait "$pid"; exit 99; }
# The logo screen goes once start-up has completed.
sleep 1
xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: /size /p'
if [ -n "$shot" ]; then
  xwd -root -silent > "$shot.xwd" && /usr/bin/convert "xwd:$shot.xwd" "$shot" && rm -f "$shot.xwd"
fi
xdotool key --window "$window" XF86Back
wait_exit "$pid"
