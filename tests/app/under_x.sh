#!/bin/bash
# Runs a command on the X display of tests/support/xvfb_display.sh under a
# window manager (openbox), which frames the windows as a desktop does; the
# command's exit code is this script's, 98 when no window manager came up within
# 120 s (a loaded machine starts it slowly). An openbox that ends before it
# manages the screen is started again; what it printed is shown when none came
# up.
# Usage: under_x.sh COMMAND [ARGUMENTS...]
wm_log=$(mktemp)
wm=
start_wm() {
  openbox --sm-disable >>"$wm_log" 2>&1 &
  wm=$!
}
stop_wm() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
}
trap 'stop_wm; rm -f "$wm_log"' EXIT
managed() { timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }

start_wm
starts=1
deadline=$((SECONDS + 120))
until managed; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "under_x.sh: no window manager on $DISPLAY after 120 s and $starts start(s) of openbox; it printed:"
    cat "$wm_log"
    exit 98
  fi
  if ! kill -0 "$wm" 2>/dev/null; then
    wait "$wm" 2>/dev/null
    echo "openbox ended with $? before it managed the screen" >>"$wm_log"
    sleep 1
    start_wm
    starts=$((starts + 1))
  fi
  sleep 0.1
done
"$@"
