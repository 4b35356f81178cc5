#!/bin/bash
# Runs a command on an X display of its own. Xvfb picks a free display
# itself (-displayfd), so runs that start at the same moment never end up
# on one display, as two `xvfb-run -a` may: a client then meets the other
# run's server and its cookie is refused. The display takes connections
# with this run's cookie only. The server never resets (-noreset): by
# default it resets each time its last client leaves, and a client that
# connects during a reset is turned away ("could not connect to display"),
# as happens when a probe such as xdotool leaves just as the program starts.
# The command's exit code is this script's; 97 when no X server came up
# within 60 s.
# Usage: xvfb_display.sh "SERVER ARGUMENTS" COMMAND [ARGUMENTS...]
server_args=$1
shift
dir=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
export XAUTHORITY=$dir/Xauthority
touch "$XAUTHORITY"
cookie=$(mcookie)
# The server takes every cookie of its file; the clients look one up by
# display number, added once the server has told it.
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" || exit 97
mkfifo "$dir/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 $server_args -noreset -nolisten tcp -auth "$XAUTHORITY" 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
number=
read -r -t 60 number <"$dir/display"
if [ -z "$number" ]; then
  echo "xvfb_display.sh: no X server came up; Xvfb printed:"
  cat "$dir/xvfb.log"
  exit 97
fi
xauth -q -f "$XAUTHORITY" add ":$number" . "$cookie" || exit 97
DISPLAY=:$number "$@"
