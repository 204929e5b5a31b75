#!/usr/bin/env bash
# The window picks of road.sh against a real X server: Xvfb on a free
# display with terminals (xterm -T NAME -class CLASS) standing in for the
# programs' windows.
#
#   tests/support/road_window_test.sh
#
# road_window names the one visible window of the exact name and class: a
# window of another class, one whose name differs only in case or is longer,
# and two that both match are no answer. Prints one line per case and
# "road_window_test result=passed|failed" last.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/road.sh"
road_window_seconds=2

work=$(mktemp -d /tmp/orvo-road-window.XXXXXX)
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT

# -noreset: a server that resets when its last client leaves (here, each
# xdotool that looks before any terminal is up) closes every connection
# still in its handshake, and that terminal ends with "Can't open display".
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
# Generous bounds: five terminals start at once on a machine the whole
# suite loads.
started() {  # what
  echo "road_window_test result=failed reason=$1_not_shown"
  # What each terminal that is gone said before it went.
  local log
  for log in "$work"/xterm-*.log; do
    [ -s "$log" ] && sed "s|^|$(basename "$log" .log): |" "$log"
  done
  exit 1
}
wait_for 60 test -s "$work/display" || started display
display=:$(cat "$work/display")
x() { DISPLAY=$display "$@"; }
terminal() {  # name class
  x xterm -T "$1" -class "$2" -geometry 20x4 -e sleep 600 >"$work/xterm-${#pids[@]}.log" 2>&1 &
  pids+=($!)
}
shown() { [ "$(x xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l)" -ge "$2" ]; }

# The windows: the one to find, one of the same name but another program's,
# one whose name differs in case only, and a pair of twins.
terminal "Home (1)" Orvo
terminal "Home (1)" Other
terminal "home (1)" Orvo
terminal Twin Orvo
terminal Twin Orvo
wait_for 60 shown '^home \(1\)$' 3 || started home_windows
wait_for 60 shown '^Twin$' 2 || started twin_windows
expected=$(x xdotool search --onlyvisible --class '^Orvo$' 2>/dev/null |
  while read -r id; do if [ "$(x xdotool getwindowname "$id")" = "Home (1)" ]; then echo "$id"; fi; done)

picked() {  # expected-output name class
  local found
  found=$(road_window "$2" "$3" x xdotool) || found=none
  [ "$found" = "$1" ]
}
check exact_name_and_class picked "$expected" "Home (1)" Orvo
check class_must_match picked none "Home (1)" Missing
check name_is_no_pattern picked none "Home (.)" Orvo
check name_is_whole picked none "Home" Orvo
check two_that_match_are_no_answer picked none Twin Orvo
road_result road_window_test
