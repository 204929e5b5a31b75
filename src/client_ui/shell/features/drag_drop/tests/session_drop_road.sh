#!/usr/bin/env bash
# Files dragged from the controller's desktop onto a session window arrive
# on the controlled side, as root:
#
#   session_drop_road.sh BUILD_DIR
#
# The controlled desktop (:99), the backend stand-in, the relay and
# orvo_service with orvo_server, as every whole-road script starts them
# (tests/support/road.sh); then orvo on a display of its own (:98), with
# this machine registered as its device, opens a session to it in its
# session window. A file manager stand-in on :98 (orvo_test_file_drag_source)
# starts a toolkit drag of two files, one with a space and one with a
# newline in its name; xdotool carries the pointer with the held button
# into the session window and lets go. The checks: the drop is taken, the
# client hands the files to the clipboard's file channel, and both files
# arrive on the controlled side with their contents. Prints
# "session_drop_road result=passed|failed" last. ORVO_SHOT_DIR=DIR keeps
# screenshots there, ORVO_SESSION_LOGS=DIR the logs.
set -euo pipefail

build_dir=$(cd "${1:?usage: session_window_road.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../../../.." && pwd)
# shellcheck source=../../../../../../tests/support/road.sh
source "$repo/tests/support/road.sh"
road_enter session_drop_road ORVO_SESSION_DROP_NAMESPACE "$0" "$@"
road_user
shots=${ORVO_SHOT_DIR:-}
logs=${ORVO_SESSION_LOGS:-}
[ -n "$shots" ] && mkdir -p "$shots" && shots=$(cd "$shots" && pwd)
[ -n "$logs" ] && mkdir -p "$logs" && logs=$(cd "$logs" && pwd)
road_private_tmp "$repo" "$build_dir" "$shots" "$logs"

cleanup() {
  local status=$?
  road_stop_all
  if [ -n "$logs" ]; then
    rm -rf "$logs/road" "$logs/programs"
    cp -r "$work/logs" "$logs/road" 2>/dev/null || true
    cp -r /opt/orvo/log "$logs/programs" 2>/dev/null || true
    for folder in "$work"/client-logs/*/log/ /opt/orvo/log/*/log/; do
      [ -d "$folder" ] || continue
      road_read_log "$folder" >"$logs/$(basename "$(dirname "$folder")").log" 2>&1 || true
    done
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

road_machine_folders
road_log_key session-drop
mkdir -p /opt/orvo/bin
for program in orvo_service orvo_server orvo_healthd orvo; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done
road_controlled_desktop 1920x1080
road_buses :99 "$work/xauth/Xauthority"
road_a11y_bus
road_pulseaudio
road_relay
road_backend
mkdir -p /var/lib/Hollin/orvo
road_backend_settings >/var/lib/Hollin/orvo/install_config.ini
chmod 0644 /var/lib/Hollin/orvo/install_config.ini
road_service


# ---- The controller's own display and the client.
start xvfb98 Xvfb :98 -screen 0 1600x900x24 -nolisten tcp -noreset
wait_for 10 test -S /tmp/.X11-unix/X98
controller="$work/controller"
install -d -m 0700 -o "$uid" -g "$gid" "$controller" "$controller/data" "$work/client-logs"
start openbox98 as_user env DISPLAY=:98 HOME="$controller" openbox
user_env=(HOME="$controller" XDG_DATA_HOME="$controller/data" XDG_RUNTIME_DIR="/run/user/$uid"
  DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:98 NO_AT_BRIDGE=1 ZRB_LOG_ROOT="$work/client-logs"
  ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=session-drop ZODIZAZUVOV_LOG_STDERR=1
  ORVO_TEST_SESSION_DEVICE=self)
start orvo as_user env "${user_env[@]}" /opt/orvo/bin/orvo
orvo_pid=${pids[-1]}

on98() { DISPLAY=:98 "$@"; }
on99() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" "$@"; }
shot() { [ -n "$shots" ] && on98 import -window root "$shots/session_drop_$1.png" 2>/dev/null || true; }
session_window() { on98 xdotool search --onlyvisible --name '^orvo-desk$' 2>/dev/null | head -1; }
# The colour (RRGGBB) of the client display at x,y.
colour_at() {
  on98 import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -1
}
geometry() {  # window -> X Y W H
  on98 xdotool getwindowgeometry "$1" | awk '/Position/ { split($2, p, ","); x = p[1]; y = p[2] }
    /Geometry/ { split($2, s, "x"); print x, y, s[1], s[2] }'
}

if ! wait_for 120 sh -c "DISPLAY=:98 xdotool search --onlyvisible --name '^orvo-desk\$' >/dev/null 2>&1"; then
  echo "check_session_window result=failed"
  echo "session_drop_road result=failed reason=no_window logs=${logs:-unset}"
  exit 1
fi
echo "check_session_window result=ok"
window=$(session_window)
read -r wx wy ww wh < <(geometry "$window")
cx=$((wx + ww / 2))
cy=$((wy + 40 + (wh - 40) / 2))
marker_shown() { [ "$(colour_at "$cx" "$cy" | tr a-f A-F)" = FF00FF ]; }
check remote_picture wait_for 60 marker_shown

# Read whole first: grep -q ending the pipe early would fail it (pipefail).
client_logged() {
  road_read_log "$work/client-logs/client/log" >"$work/client-log.txt" || true
  grep -qF -- "$1" "$work/client-log.txt"
}
# ---- The files, in the controller's home.
drops="$controller/outbox"
install -d -m 0755 -o "$uid" -g "$gid" "$drops"
as_user sh -c "head -c 300000 /dev/urandom >'$drops/report final.bin'"
newline_name="$(printf 'two\nlines.txt')"
as_user sh -c 'printf "first line\n" >"$1"' sh "$drops/$newline_name"

# ---- The drag: the source shows beside the session window; the button is
# pressed in it and the pointer carried in steps (each lets the drag
# protocol answer) into the middle of the session window, where it lets go.
# The session window takes files only once the controlled side's clipboard
# file channel is up: a drag it refused is made again.
source_window() { on98 xdotool search --onlyvisible --name '^orvo-drag-source$' 2>/dev/null | head -1; }
source_shown() { [ -n "$(source_window)" ]; }
drag_result() { grep -o "drag_source result=[a-z]*" "$work/logs/drag_source.log" 2>/dev/null | head -1; }
drag_once() {
  local sx sy sw sh_ x y step
  start drag_source as_user env "${user_env[@]}" "$build_dir/bin/orvo_test_file_drag_source" \
    "$drops/report final.bin" "$drops/$newline_name"
  wait_for 30 source_shown || return 1
  read -r sx sy sw sh_ < <(geometry "$(source_window)")
  x=$((sx + sw / 2))
  y=$((sy + sh_ / 2))
  on98 xdotool mousemove --sync "$x" "$y"
  on98 xdotool mousedown 1
  for step in 1 2 3 4 5 6 7 8 9 10; do
    on98 xdotool mousemove --sync "$((x + (cx - x) * step / 10))" "$((y + (cy - y) * step / 10))"
    sleep 0.15
  done
  on98 xdotool mousemove --sync "$((cx + 3))" "$((cy + 3))"
  sleep 0.3
  shot dragging
  on98 xdotool mouseup 1
  wait_for 20 sh -c "$(declare -f drag_result); work='$work'; [ -n \"\$(drag_result)\" ]" || return 1
  [ "$(drag_result)" = "drag_source result=copied" ]
}
dropped=0
for attempt in 1 2 3 4 5; do
  if drag_once; then
    dropped=1
    break
  fi
  echo "drag attempt=$attempt result=$(drag_result)"
  sleep 3
done
check drop_taken test $dropped = 1
check drop_dispatched wait_for 20 client_logged "drag_drop_file_transfer result=dispatched"

# ---- The files on the controlled side: wherever its clipboard saves them
# (the desktop user's download folder), with the same bytes.
arrived() {  # name -> path of the arrived copy
  find "$desk" /home /root /tmp -xdev -path "$drops" -prune -o -type f -name "$1" -print 2>/dev/null | head -1
}
same_bytes() {  # name
  local copy
  copy=$(arrived "$1")
  [ -n "$copy" ] && cmp -s "$copy" "$drops/$1"
}
check file_arrived wait_for 60 same_bytes "report final.bin"
check newline_name_arrived wait_for 60 same_bytes "$newline_name"
echo "arrived_at=$(dirname "$(arrived "report final.bin")")"
shot dropped

kill -USR1 "$orvo_pid" 2>/dev/null || true
if [ $failures = 0 ]; then
  echo "session_drop_road result=passed"
else
  echo "session_drop_road result=failed failures=$failures logs=${logs:-unset}"
  exit 1
fi
