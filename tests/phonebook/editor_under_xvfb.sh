#!/usr/bin/env bash
# Runs the phone-book driver's station editor under Xvfb as a user would:
# waits for the editor window, replaces the name with TEXT, moves to "Ok"
# (backwards from the name field) and presses it. Prints the driver's output.
#   editor_under_xvfb.sh DRIVER TITLE TEXT DRIVER-ARGUMENTS...
# Run it under tests/support/xvfb_display.sh. Exit status: the driver's, or 3
# when no editor window appeared within 60 s.
set -u
driver=$1 title=$2 text=$3
shift 3
# The X keyboard library trips over strict string checks of the sanitizer
# (a build without sanitizers has no options to change).
if [ -n "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS=${ASAN_OPTIONS//:strict_string_checks=1/}
fi
unset QT_QPA_PLATFORM
out=$(mktemp)
"$driver" "$@" >"$out" 2>&1 &
pid=$!
window=
for _ in $(seq 1 600); do
  window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  kill "$pid" 2>/dev/null
  cat "$out"; rm -f "$out"
  exit 3
fi
# Focus reaches the name field once the window is active.
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 10 "$text"
xdotool key shift+Tab space
wait "$pid"
status=$?
cat "$out"; rm -f "$out"
exit $status
