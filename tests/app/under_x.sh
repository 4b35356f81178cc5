#!/bin/bash
# Runs a command on the X display of xvfb-run under a window manager
# (openbox), which frames the windows as a desktop does; the command's exit
# code is this script's, 98 when no window manager came up within 60 s
# (a loaded machine starts it slowly).
# Usage: under_x.sh COMMAND [ARGUMENTS...]
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null; wait $wm 2>/dev/null' EXIT
managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
for _ in $(seq 1 600); do
  managed && break
  sleep 0.1
done
managed || exit 98
"$@"
