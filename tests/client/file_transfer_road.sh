#!/usr/bin/env bash
# Files both ways through the GUI client's file-transfer window, as root:
#
#   tests/client/file_transfer_road.sh BUILD_DIR
#
# Two machines on this one (tests/client/two_machines.sh), both signed in to
# one account at their start: the desktop "orvo-desk" with orvo_server under
# orvo_service, the helper "orvo-helper" with orvo on :98. On the helper the
# device page of orvo-desk opens the file-transfer window, which lists both
# sides; a file of the helper is uploaded and a file of the desktop
# downloaded through the window with the mouse, and each arrives with the
# sha256 of its source; after a restart of orvo the window lists both
# transfers again. Prints one line per check and
# "file_transfer_road result=passed|failed" last. ORVO_ROAD_LOGS=DIR keeps
# the logs and screenshots there.
set -euo pipefail

build_dir=$(cd "${1:?usage: file_transfer_road.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"
. "$here/two_machines.sh"

phone=13800001234
two_machines_start file_transfer_road 1280x720 "$phone" "$phone"

two_machines_helper "$helper_token" "$phone"
start helper-client "${helper_client[@]}"
check helper_home_window wait_for 90 visible "$home_title"
shot 01-home

# ---- Files on both sides, the user's own: a folder to download into and
# one to upload from here, one to download from and one to upload into
# there.
helper_in="$work/helper-in"
helper_out="$work/helper-out"
desk_out="$work/desk/out"
desk_in="$work/desk/in"
install -d -o "$uid" -g "$gid" "$helper_in" "$helper_out" "$desk_out" "$desk_in"
head -c 3145728 /dev/urandom >"$helper_out/up.bin"
head -c 2097152 /dev/urandom >"$desk_out/down.bin"
chown "$uid:$gid" "$helper_out/up.bin" "$desk_out/down.bin"
same_file() { [ -f "$2" ] && [ "$(sha256sum <"$1")" = "$(sha256sum <"$2")" ]; }

# ---- The device page of orvo-desk (the home window's first page here):
# its "file transfer" tool opens the window onto the device.
# The page takes a click once its tool bar is built and the tool order the
# backend keeps was asked for and answered (an order rebuilds the bar); the
# device list it starts from comes first, and on a loaded machine long before.
page_ready() {  # pages-built-so-far
  local log
  log=$(road_read_log "$client_logs/client/log")
  [ "$(grep -c 'device_bottom_tools result=rebuild' <<<"$log")" -ge "$1" ] &&
    [ "$(grep -cE 'device_tool_order_query result=(success|failed)' <<<"$log")" -ge "$1" ]
}
check device_page wait_for 30 page_ready 1
home=$(window_of "$home_name")
eval "$(x98 xdotool getwindowgeometry --shell "$home")"
x98 xdotool mousemove --sync $((X + 364)) $((Y + 407)) click 1
ft_title='^orvo-desk$'
ft_name=orvo-desk
check window_opened wait_for 30 visible "$ft_title"
ft=$(window_of "$ft_name")
x98 xdotool windowmove --sync "$ft" 0 0 2>/dev/null || true
x98 xdotool windowactivate --sync "$ft" 2>/dev/null || true
eval "$(x98 xdotool getwindowgeometry --shell "$ft")"
# Points of the window's own (the client scales its windows for the
# screen): each pane's path box, the first row's check box and the pane's
# send button.
ft_click() { x98 xdotool mousemove --sync $((X + $1 * WIDTH / 871)) $((Y + $2 * WIDTH / 871)) click 1; }
local_path=(300 106) remote_path=(720 106)
local_row=(37 170) remote_row=(462 170)
local_send=(394 57) remote_send=(476 57)
# How often a side listed a folder (with ITEMS entries, else any).
listings() {  # side [items]
  road_read_log "$client_logs/client/log" | grep -cE -- "file_list_pane result=listed side=$1 items=${2:-[0-9]+} refresh=0" || true
}
more_than() { [ "$(listings "$1" "$2")" -gt "$3" ]; }
# A folder typed into a side's path box; waits until the side lists it
# with ITEMS entries.
go_to() {  # side x y path items
  local before
  before=$(listings "$1" "$5")
  ft_click "$2" "$3"
  x98 xdotool key --clearmodifiers ctrl+a
  x98 xdotool type --delay 20 "$4"
  x98 xdotool key Return
  wait_for 30 more_than "$1" "$5" "$before"
}
# Both sides list once their first folder came.
both_listed() { more_than local "" 0 && more_than remote "" 0; }
check both_sides_listed wait_for 30 both_listed
shot 02-window
# The window's pictures are there: the send button's face differs from the
# window's background beside it.
at() { colour_at "$work/02-window.png" $((X + $1 * WIDTH / 871)) $((Y + $2 * WIDTH / 871)); }
button_drawn() { [ "$(at 375 57)" != "$(at 600 57)" ]; }
check send_button_drawn button_drawn

# ---- Download: down.bin of the device into helper-in.
check local_folder_listed go_to local "${local_path[@]}" "$helper_in" 0
check remote_folder_listed go_to remote "${remote_path[@]}" "$desk_out" 1
shot 03-download-folders
ft_click "${remote_row[@]}"
ft_click "${remote_send[@]}"
check downloaded wait_for 60 same_file "$desk_out/down.bin" "$helper_in/down.bin"

# ---- Upload: up.bin of helper-out into the device's folder "in".
check local_folder_listed go_to local "${local_path[@]}" "$helper_out" 1
check remote_folder_listed go_to remote "${remote_path[@]}" "$desk_in" 0
ft_click "${local_row[@]}"
ft_click "${local_send[@]}"
check uploaded wait_for 60 same_file "$helper_out/up.bin" "$desk_in/up.bin"
# The bytes are there before the client has counted its task done: the
# window closes once both tasks are, so that the list it saves has them so.
tasks_done() {
  local log
  log=$(road_read_log "$client_logs/client/log")
  [ "$(grep -c "file_transfer_task result=success" <<<"$log")" -ge 2 ]
}
check transfers_done wait_for 30 tasks_done
shot 04-after-transfers

# ---- The transfer list outlives orvo: the window saves it when it closes,
# and after a restart the device's window lists both transfers again.
ft_click 850 14
window_gone() { ! visible "$ft_title"; }
check window_closed wait_for 30 window_gone
client_pid=${pids[-1]}
orvo_pid=$(on_helper pgrep -x orvo | head -1) || true
[ -n "$orvo_pid" ] && on_helper kill -USR1 "$orvo_pid"
client_gone() { ! kill -0 "$client_pid" 2>/dev/null; }
check client_quit wait_for 30 client_gone
start helper-client-again "${helper_client[@]}"
check home_window_again wait_for 90 visible "$home_title"
check device_page_again wait_for 30 page_ready 2
home=$(window_of "$home_name")
x98 xdotool windowactivate --sync "$home" 2>/dev/null || true
eval "$(x98 xdotool getwindowgeometry --shell "$home")"
shot 05-home-after-restart
x98 xdotool mousemove --sync $((X + 364)) $((Y + 407)) click 1
check history_restored wait_for 30 logged "transfer_history_read result=success items=2"
ft=$(window_of "$ft_name")
x98 xdotool windowmove --sync "$ft" 0 0 2>/dev/null || true
sleep 1
shot 06-history-after-restart

road_result file_transfer_road "$logs"
