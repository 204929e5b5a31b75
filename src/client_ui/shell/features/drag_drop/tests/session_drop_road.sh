#!/usr/bin/env bash
# Files dragged from the controller's desktop onto a session window arrive
# on the controlled side, as root:
#
#   session_drop_road.sh BUILD_DIR
#
# Two machines on this one (tests/client/two_machines.sh), both signed in to
# one account: the desktop "orvo-desk" (:99, orvo_server and the user's
# orvo), the helper "orvo-helper" (:98), whose orvo opens a session to
# orvo-desk in its session window. A file manager stand-in on the helper
# (orvo_test_file_drag_source) starts a toolkit drag of two files, one with
# a space and one with a newline in its name; xdotool carries the pointer
# with the held button into the session window and lets go. On orvo-desk a
# file manager stand-in (orvo_test_file_paste_target) lies under the drop
# point. The checks: the drop is taken, the helper's client hands the files
# to the clipboard's file channel, the desktop pastes them at the drop point
# and both arrive in the stand-in's folder with their contents. Then the
# other way: orvo on orvo-desk, running since the start, learned its
# controller from the backend's push when the helper joined its room; a
# file dragged on orvo-desk's own desktop brings up its drop overlay, and
# dropped there and sent from the confirmation box, it arrives in the
# helper's download folder with its bytes. When the helper's machine goes
# away, the backend pushes orvo-desk's record without a controller and its
# orvo stops counting the helper as one. Prints one
# line per check and "session_drop_road result=passed|failed" last.
# ORVO_ROAD_LOGS=DIR keeps the logs and screenshots there.
set -euo pipefail

build_dir=$(cd "${1:?usage: session_drop_road.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../../../.." && pwd)
# shellcheck source=../../../../../../tests/support/road.sh
. "$repo/tests/support/road.sh"
# shellcheck source=../../../../../../tests/client/two_machines.sh
. "$repo/tests/client/two_machines.sh"

phone=13800001234
two_machines_start session_drop_road 1920x1080 "$phone" "$phone"
desk_client_pid=${pids[-1]}

# ---- orvo-desk's device id, as the stand-in gives it to the first machine
# that registers (the helper starts later).
desk_id() {
  /usr/bin/python3 - "$work/backend/requests.log" <<'EOF' 2>/dev/null
import hashlib, json, sys
for line in open(sys.argv[1]):
    entry = json.loads(line)
    if entry.get("path", "").split("?")[0] != "/api/v1/device/linux/init":
        continue
    body = json.loads(entry.get("body") or "{}")
    if body.get("client_id"):
        key = body.get("machine_guid", "") + "/" + body["client_id"]
        print("d-" + hashlib.sha256(key.encode()).hexdigest()[:10])
        break
EOF
}
desk_listed() { [ -n "$(desk_id)" ]; }
check desk_registered wait_for 120 desk_listed
desk_device=$(desk_id)

# ---- A file manager stand-in on orvo-desk, under the point the files are
# dropped at (the middle of the screen): the desktop clicks there and
# pastes the files it received.
x99() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" "$@"; }
inbox="$work/desk/inbox"
install -d -m 0755 -o "$uid" -g "$gid" "$inbox"
start paste_target as_user env "${desk_env[@]}" "$build_dir/bin/orvo_test_file_paste_target" "$inbox" 560 340 800 400
paste_target_shown() { x99 xdotool search --onlyvisible --name '^orvo-paste-target$' >/dev/null 2>&1; }
check paste_target_shown wait_for 30 paste_target_shown

# ---- The helper's client, opening a session to orvo-desk at its start.
two_machines_helper "$helper_token" "$phone"
start helper-client on_helper setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${client_env[@]}" \
  ORVO_TEST_SESSION_DEVICE="$desk_device" dbus-run-session -- /opt/orvo/bin/orvo
session_title='^orvo-desk$'
session_name=orvo-desk
check session_window wait_for 120 visible "$session_title"
window=$(window_of "$session_name")
geometry() {  # window -> X Y W H
  x98 xdotool getwindowgeometry "$1" | awk '/Position/ { split($2, p, ","); x = p[1]; y = p[2] }
    /Geometry/ { split($2, s, "x"); print x, y, s[1], s[2] }'
}
read -r wx wy ww wh < <(geometry "$window")
# The middle of the render surface, below the 40-pixel title bar.
cx=$((wx + ww / 2))
cy=$((wy + 40 + (wh - 40) / 2))
shot 01-session

# ---- The files, in the helper user's folder.
drops="$work/helper-outbox"
install -d -m 0755 -o "$uid" -g "$gid" "$drops"
as_user sh -c "head -c 300000 /dev/urandom >'$drops/report final.bin'"
newline_name="$(printf 'two\nlines.txt')"
as_user sh -c 'printf "first line\n" >"$1"' sh "$drops/$newline_name"

# ---- The drag: the source shows at the helper's top left; the button is
# pressed in it and the pointer carried in steps (each lets the drag
# protocol answer) into the middle of the session window, where it lets go.
# The session window takes files only once the desktop's clipboard file
# channel is up: a drag it refused is made again. The button is let go once
# the window under the pointer has said it takes the files (on a loaded
# machine its answer can come late), or has not said so for a while.
source_window() { window_of orvo-drag-source Orvo_test_file_drag_source; }
source_shown() { [ -n "$(source_window)" ]; }
drag_result() { grep -o "drag_source result=[a-z]*" "$work/logs/drag_source.log" 2>/dev/null | head -1; }
drag_ended() { [ -n "$(drag_result)" ]; }
target_takes() {  # drag source log
  [ "$(grep -o 'drag_source target=[a-z]*' "$1" 2>/dev/null | tail -1)" = "drag_source target=copy" ]
}
drag_once() {
  local sx sy sw sh_ x y step
  start drag_source helper_as_user "$build_dir/bin/orvo_test_file_drag_source" \
    "$drops/report final.bin" "$drops/$newline_name"
  wait_for 30 source_shown || return 1
  read -r sx sy sw sh_ < <(geometry "$(source_window)")
  x=$((sx + sw / 2))
  y=$((sy + sh_ / 2))
  x98 xdotool mousemove --sync "$x" "$y"
  x98 xdotool mousedown 1
  for step in 1 2 3 4 5 6 7 8 9 10; do
    x98 xdotool mousemove --sync "$((x + (cx - x) * step / 10))" "$((y + (cy - y) * step / 10))"
    sleep 0.15
  done
  x98 xdotool mousemove --sync "$((cx + 3))" "$((cy + 3))"
  wait_for 10 target_takes "$work/logs/drag_source.log" || true
  shot 02-dragging
  x98 xdotool mouseup 1
  wait_for 20 drag_ended || return 1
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
check drop_dispatched wait_for 20 logged "drag_drop_file_transfer result=dispatched"

# ---- The files on orvo-desk: pasted into the stand-in's folder, with the
# same bytes.
same_bytes() { cmp -s "$inbox/$1" "$drops/$1"; }
check pasted wait_for 60 grep -q "paste_target result=copied count=2" "$work/logs/paste_target.log"
check file_arrived same_bytes "report final.bin"
check newline_name_arrived same_bytes "$newline_name"
x99 import -window root "$work/03-desk-pasted.png" 2>/dev/null || true

# ---- The other way. When the helper joined orvo-desk's room, the backend
# pushed orvo-desk's record with its new controller through the relay to
# orvo-desk's server, which handed it to the running orvo: its drag-and-drop
# watch starts. Its X11 login says so (XDG_SESSION_TYPE), so drags are
# followed by the pointer's button.
desk_logged() { road_log_has "$work/desk-client-logs/client/log" "$1"; }
pushed() { grep -q "^push_sent type=device_info_changed device_id=$desk_device to=$desk_device result=delivered$" "$work/backend/standin.log"; }
check controller_pushed wait_for 30 pushed
check desk_watch_started wait_for 60 desk_logged "Starting drag-drop monitoring"
check desk_client_kept kill -0 "$desk_client_pid"
check desk_clipboard_ready wait_for 60 desk_logged "drag_drop_clipboard_subscription result=success"

# A file manager stand-in on orvo-desk offers a file; the button is pressed
# in it and the pointer moved off it, so the toolkit's drag begins and the
# desktop's orvo shows its drop overlay at the bottom right. The pointer is
# carried onto the overlay in steps and lets go there.
outbox="$work/desk-outbox"
install -d -m 0755 -o "$uid" -g "$gid" "$outbox"
as_user sh -c "head -c 200000 /dev/urandom >'$outbox/desk report.bin'"
start desk_drag_source as_user env "${desk_env[@]}" "$build_dir/bin/orvo_test_file_drag_source" \
  "$outbox/desk report.bin"
desk_source() { road_window orvo-drag-source Orvo_test_file_drag_source x99 xdotool; }
desk_source_shown() { [ -n "$(desk_source)" ]; }
check desk_drag_source wait_for 30 desk_source_shown
desk_geometry() {  # window -> X Y W H
  x99 xdotool getwindowgeometry "$1" | awk '/Position/ { split($2, p, ","); x = p[1]; y = p[2] }
    /Geometry/ { split($2, s, "x"); print x, y, s[1], s[2] }'
}
x99 xdotool windowraise "$(desk_source)" 2>/dev/null || true
read -r sx sy sw sh_ < <(desk_geometry "$(desk_source)")
x=$((sx + sw / 2))
y=$((sy + sh_ / 2))
x99 xdotool mousemove --sync "$x" "$y"
x99 xdotool mousedown 1
for step in 1 2 3 4; do
  x99 xdotool mousemove --sync "$((x + 15 * step))" "$((y + 15 * step))"
  sleep 0.15
done
x=$((x + 60))
y=$((y + 60))
# The client's boxes carry the product's name as their title.
boxes() { x99 xdotool search --onlyvisible --name '^HollinZo远程$' 2>/dev/null; }
overlay_shown() { [ -n "$(boxes)" ]; }
check overlay_shown wait_for 20 overlay_shown
x99 import -window root "$work/04-desk-overlay.png" 2>/dev/null || true
# Its pictures are compiled into the program.
check overlay_pictures_loaded test -z "$(road_read_log "$work/desk-client-logs/client/log" | grep -F "Failed to load")"
read -r ox oy ow oh < <(desk_geometry "$(boxes | head -1)")
for step in 1 2 3 4 5 6 7 8 9 10; do
  x99 xdotool mousemove --sync "$((x + (ox + ow / 2 - x) * step / 10))" "$((y + (oy + oh / 2 - y) * step / 10))"
  sleep 0.15
done
x99 xdotool mousemove --sync "$((ox + ow / 2 + 2))" "$((oy + oh / 2 + 2))"
check overlay_takes_files wait_for 20 target_takes "$work/logs/desk_drag_source.log"
x99 import -window root "$work/05-desk-over-overlay.png" 2>/dev/null || true
x99 xdotool mouseup 1
check dropped_on_overlay wait_for 20 desk_logged "Files dropped on overlay, count=1"

# The confirmation box replaces the overlay: 364 by 173 in the middle of its
# frame, its send button at the bottom left.
confirm_box() {
  local box
  for box in $(boxes); do
    [ "$(desk_geometry "$box" | cut -d' ' -f3-)" != "$ow $oh" ] && echo "$box" && return 0
  done
  return 1
}
confirm_shown() { [ -n "$(confirm_box)" ]; }
check confirm_box wait_for 20 confirm_shown
x99 import -window root "$work/06-desk-confirm.png" 2>/dev/null || true
read -r bx by bw bh < <(desk_geometry "$(confirm_box)")
x99 xdotool mousemove --sync $((bx + (bw - 364) / 2 + 17 + 80)) $((by + (bh - 173) / 2 + 129 + 14)) click 1
check send_confirmed wait_for 20 desk_logged "User confirmed send, file count=1"
received() { cmp -s "$client_home/Downloads/desk report.bin" "$outbox/desk report.bin"; }
check helper_received wait_for 60 received
check sender_told wait_for 30 desk_logged "drag_drop_auto_save result=completed total=1 success=1"
x99 import -window root "$work/07-desk-sent.png" 2>/dev/null || true
shot 08-helper-received

# ---- The controller leaves: the helper machine goes away, its engine's
# connection leaves orvo-desk's room, the relay tells the backend and the
# backend pushes orvo-desk's record without a controller. The running orvo
# on orvo-desk no longer counts the helper as its controller and ends its
# drag watch.
two_machines_stop_helper
left_pushed() {  # the record pushed to orvo-desk after the backend cleared its controller
  awk -v d="$desk_device" '$0 ~ "^(controller_left|session_stopped) device_id=" d " controller=[^ ]* result=cleared$" { c = 1 }
    c && $0 == "push_sent type=device_info_changed device_id=" d " to=" d " result=delivered" { f = 1 }
    END { exit !f }' "$work/backend/standin.log"
}
check controller_left_pushed wait_for 60 left_pushed
check desk_controller_gone wait_for 60 desk_logged "controlled_session_state result=changed connected=0"
check desk_watch_stopped wait_for 30 desk_logged "Stopping drag-drop monitoring"

road_result session_drop_road "$logs"
