#!/bin/bash
# Runs the program on the X display of tests/support/xvfb_display.sh with a file
# handed over on the command line, waits for the import question, prints its
# title, takes a screenshot (when a path is given), answers with a key (Return:
# the first action button, Escape: Cancel), waits for the file WAIT_FOR (when
# given) and closes the main window with the Back key; the program's exit code
# is this script's.
# Usage: import_x.sh PROGRAM FILE KEY SCREENSHOT.png [WAIT_FOR]
program=$1
file=$2
key=$3
shot=$4
waitfor=$5
"$program" "$file" &
pid=$!
question=
for _ in $(seq 1 600); do
  question=$(xdotool search --name "^(Audio file import|File import)$" 2>/dev/null | head -1)
  [ -n "$question" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$question" ]; then
  kill "$pid" 2>/dev/null
  wait "$pid"
  exit 99
fi
sleep 1
echo "title $(xdotool getwindowname "$question")"
if [ -n "$shot" ]; then
  xwd -root -silent > "$shot.xwd" && /usr/bin/convert "xwd:$shot.xwd" "$shot" && rm -f "$shot.xwd"
fi
xdotool windowactivate --sync "$question" 2>/dev/null || xdotool windowfocus --sync "$question"
xdotool key --window "$question" "$key"
if [ -n "$waitfor" ]; then
  for _ in $(seq 1 300); do
    [ -s "$waitfor" ] && break
    sleep 0.1
  done
fi
window=$(xdotool search --name "^VEXA Atlas$" 2>/dev/null | head -1)
# The question is gone once the main window takes the key again.
sleep 1
xdotool key --window "$window" XF86Back
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && kill "$pid"
wait "$pid"
