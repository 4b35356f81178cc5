#!/bin/bash
# Runs the program on the X display of xvfb-run, waits for its window, prints
# the window's size, takes a screenshot (when a path is given) and closes the
# window with the Back key; the program's exit code is this script's.
# Usage: first_start_x.sh PROGRAM [SCREENSHOT.png]
program=$1
shot=$2
"$program" &
pid=$!
window=
for _ in $(seq 1 600); do
  window=$(xdotool search --name "^VEXA Atlas$" 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  kill "$pid" 2>/dev/null
  wait "$pid"
  exit 99
fi
# The logo screen goes once start-up has completed.
sleep 1
xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: /size /p'
if [ -n "$shot" ]; then
  xwd -root -silent > "$shot.xwd" && /usr/bin/convert "xwd:$shot.xwd" "$shot" && rm -f "$shot.xwd"
fi
xdotool key --window "$window" XF86Back
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
wait "$pid"
