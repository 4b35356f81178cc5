# Shell helpers of the tests that run the program on an X display; sourced
# by their scripts.

# wait_window PID NAME: prints the id of the first visible window whose name
# matches the regular expression NAME, once there is one; prints nothing
# when the process PID ends first, and ends the process after 60 s without
# such a window.
wait_window() {
  local window=
  for _ in $(seq 1 600); do
    window=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] || kill "$1" 2>/dev/null
  echo "$window"
}

# wait_exit PID: waits up to 60 s for the process PID to end; returns its
# exit code.
wait_exit() {
  for _ in $(seq 1 600); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  wait "$1"
}
