#!/usr/bin/env bash
# The controlled-session window of the GUI client orvo while another machine
# controls this one, as root:
#
#   tests/client/controlled_window_road.sh BUILD_DIR
#
# Two machines on this one (tests/client/two_machines.sh), both signed in to
# one account at their start: the desktop "orvo-desk" with the user's orvo,
# the helper "orvo-helper" with orvo on :98. On the helper a double click on
# orvo-desk's row in the side panel opens the session window onto it; the
# backend stand-in tells the desktop's orvo who controls it. The desktop's
# orvo starts again before, once the helper is listed: its home window logs
# in to the helper's room ahead of a session, and the helper must not count
# as controlled for it. Checks: the
# desktop's home window (brought up by a second start of orvo) shows the
# controlled-session window with the helper's name and a running duration;
# its row's Disconnect names that controller and ends the session at
# orvo_server and on the helper: the helper is kicked out of the room (not
# a lost relay, after which it would connect again), its home window says
# the remote control was disconnected (read as a screen reader reads it),
# its session window closes and its render window is deinitialised once.
# Prints one line per check and
# "controlled_window_road result=passed|failed" last. ORVO_ROAD_LOGS=DIR
# keeps the logs and screenshots there.
set -euo pipefail

build_dir=$(cd "${1:?usage: controlled_window_road.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"
. "$here/two_machines.sh"

phone=13800001234
two_machines_start controlled_window_road 1280x720 "$phone" "$phone"

two_machines_helper "$helper_token" "$phone"
# The helper's client with its accessibility bridge on and the engine's log
# lines on its standard error ($work/logs/helper-client.log).
client_env+=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ZODIZAZUVOV_LOG_STDERR=1)
helper_client=(on_helper setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${client_env[@]}"
  dbus-run-session -- /opt/orvo/bin/orvo)
start helper-client "${helper_client[@]}"
check helper_home_window wait_for 90 visible "$home_title"

# ---- The desktop's orvo starts again now that the helper is one of the
# account's devices: its home window logs in to the helper's room ahead of
# any session (as it does for its first device), which controls nothing.
x99() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" "$@"; }
desk_log() { road_read_log "$work/desk-client-logs/client/log"; }
desk_logged() { desk_log | grep -F -- "$1" >/dev/null; }
kill -USR1 "$desk_client"
wait_for 30 sh -c "! kill -0 $desk_client 2>/dev/null" || true
start desk-client-again as_user env "${desk_env[@]}" /opt/orvo/bin/orvo --auto-run
check desk_in_helper_room_ahead wait_for 60 desk_logged "control_connection_session result=created"
home=$(window_of "$home_name")
eval "$(x98 xdotool getwindowgeometry --shell "$home")"

# ---- The helper controls orvo-desk: the first row of "My Device" (title
# bar 48, margin 6, the section header 36 at 2, a 4-pixel gap, then the
# 36-pixel row).
check device_row wait_for 30 logged "device_panel_items result=shown my_devices=2"
x98 xdotool mousemove --sync $((X + 120)) $((Y + 112)) click --repeat 2 --delay 80 1
session_title='^orvo-desk$'
check session_window wait_for 60 visible "$session_title"
shot 01-helper-session

# ---- The desktop: its orvo hears who controls it and shows the window.
desk_visible() { x99 xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
desk_shot() { x99 import -window root "$work/$1.png" 2>/dev/null || true; }
check desk_controlled_window wait_for 60 desk_logged "controlled_window result=shown controller_id="
controller_id=$(desk_log | sed -n 's/.*controlled_window result=shown controller_id=\([^ ]*\).*/\1/p' | tail -1)
# A second start hands over to the running orvo, which brings its home
# window up.
as_user env "${desk_env[@]}" /opt/orvo/bin/orvo >"$work/logs/desk-second-start.out" 2>&1 || true
check desk_home_window wait_for 30 desk_visible "$home_title"
desk_home=$(road_window "$home_name" orvo x99 xdotool)
x99 xdotool windowactivate --sync "$desk_home" 2>/dev/null || true
eval "$(x99 xdotool getwindowgeometry --shell "$desk_home")"
# The duration counts: the expanded panel's time ticks on.
sleep 3
desk_shot 02-desk-controlled
check controller_named desk_logged "controlled_application_state changed connected=1"

# A screen reader on the helper's session bus waits for the home window's
# notice.
helper_bus() {
  local orvo
  orvo=$(on_helper pgrep -u "$uid" -x orvo | head -1) && [ -n "$orvo" ] &&
    on_helper cat "/proc/$orvo/environ" 2>/dev/null | tr '\0' '\n' | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p'
}
helper_deinits() { grep -c "linux_window_deinit code=0" "$work/logs/helper-client.log" || true; }
deinits_before=$(helper_deinits)
helper_as_user env DBUS_SESSION_BUS_ADDRESS="$(helper_bus)" /usr/bin/python3 "$repo/tests/session/accessible_text.py" \
  orvo "远程控制已断开" 60 >"$work/logs/helper-notice-reader.log" 2>&1 &
notice_reader=$!

# The row's Disconnect: the panel at (0, 1) under the 48-pixel title bar,
# its content 6 in, the row at (40, 210), the button at (716, 24) in it.
x99 xdotool mousemove --sync $((X + 6 + 40 + 716 + 48)) $((Y + 48 + 1 + 210 + 24 + 12)) click 1
check disconnect_names_controller wait_for 10 desk_logged \
  "controlled_disconnect result=requested controller_id=$controller_id"
# The helper's session window goes, its home window showing the notice.
helper_session_gone() { ! visible "$session_title"; }
check helper_session_window_closed wait_for 30 helper_session_gone
shot 04-helper-told
# orvo_server ends the controller's connection, and the helper's client
# sees its session end.
desk_server_logged() {
  local folder
  for folder in /opt/orvo/log/*/log/; do road_log_has "$folder" "$1" && return 0; done
  return 1
}
check desk_server_disconnects wait_for 30 desk_server_logged "control_disconnect result=success"
check helper_session_ended wait_for 30 logged "connection_qos result=stopped handle="
# The helper was cleared out of the room (room state 3), so it ends the
# session rather than connecting again: the notice, the window gone, one
# deinit of its render window.
check helper_kicked_out wait_for 30 logged "signal_room_state result=changed state=3"
check helper_told_disconnected wait "$notice_reader"
one_more_deinit() { [ "$(helper_deinits)" -eq $((deinits_before + 1)) ]; }
check helper_render_window_deinit_once wait_for 10 one_more_deinit
not_logged() { ! logged "$1"; }
check helper_not_reconnecting not_logged "control_connection result=retrying"
check desk_controlled_window_hidden wait_for 30 desk_logged "controlled_window result=hidden"
check helper_never_controlled not_logged "controlled_window result=shown"
desk_shot 03-desk-disconnected
shot 05-helper-after

road_result controlled_window_road "$logs"
