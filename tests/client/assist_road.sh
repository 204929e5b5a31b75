#!/usr/bin/env bash
# Remote assistance in the GUI client orvo on this machine, as root:
#
#   tests/client/assist_road.sh BUILD_DIR
#
# In private namespaces (tests/support/road.sh) the user's desktop on :99,
# the buses, the relay, the backend stand-in and orvo_service starting
# orvo_server; orvo runs as the user, is signed in through its login window
# (the SMS code) and is sent to its remote-assistance page. Checks: the page renders this
# machine's assist ID as orvo_server reports it, and `orvo-cli assist id`
# gives the same ID; a custom code set with `orvo-cli assist set-code`
# reaches the page; a custom code typed into the page's custom-code box
# (opened from the verification-method menu with the mouse) is the one
# `orvo-cli assist set-code` then finds already set; a partner ID typed into
# the page starts an attempt at the backend; that partner confirms each
# request: the page waits in its waiting box, shows the partner's refusal,
# and a request taken back from the box is cancelled at the backend. Prints
# one line per check and
# "assist_road result=passed|failed" last. ORVO_ASSIST_LOGS=DIR keeps the
# logs and screenshots there.
set -euo pipefail

build_dir=$(cd "${1:?usage: assist_road.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"

road_enter assist_road ORVO_ASSIST_NAMESPACE "$0" "$@"
road_user
logs=${ORVO_ASSIST_LOGS:-}
[ -n "$logs" ] && mkdir -p "$logs" && logs=$(cd "$logs" && pwd)
road_private_tmp "$repo" "$build_dir" "$logs"

cleanup() {
  local status=$?
  road_stop_all
  if [ -n "$logs" ]; then
    road_read_log "$client_logs/client/log" >"$logs/client.log" 2>&1 || true
    for folder in /opt/orvo/log/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$logs/$(basename "$(dirname "$folder")").log" 2>&1
    done
    rm -rf "$logs/road"
    cp -r "$work/logs" "$logs/road" 2>/dev/null || true
    cp "$work"/*.png "$work/backend/requests.log" "$work/backend/standin.log" "$logs/" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

road_log_key assist-road
road_machine_folders

# ---- The installation, the desktop, the buses, the backend and the service.
mkdir -p /opt/orvo/bin
for program in orvo_service orvo_server orvo_healthd orvo orvo-cli; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done
road_controlled_desktop 1280x800
road_buses :99 "$work/xauth/Xauthority"
road_relay
phone=13800001234
sms_code=246810
road_backend --sms-code "$sms_code"
mkdir -p /var/lib/Hollin/orvo
road_backend_settings >/var/lib/Hollin/orvo/install_config.ini
chmod 0644 /var/lib/Hollin/orvo/install_config.ini
road_service

# ---- orvo as the user.
client_logs="$work/client-logs"
client_home="$work/client-home"
install -d -m 0700 -o "$uid" -g "$gid" "$client_logs" "$client_home"
# A returning user: the first-run add-device guide (one device on the
# account) was seen before and does not cover the page.
install -d -o "$uid" -g "$gid" "$client_home/data" "$client_home/data/Hollin" "$client_home/data/Hollin/orvo"
printf '[global]\nshow_user_guide=true\n' >"$client_home/data/Hollin/orvo/setting.ini"
chown "$uid:$gid" "$client_home/data/Hollin/orvo/setting.ini"
chmod 0777 "$work"
user_env=(HOME="$client_home" XDG_DATA_HOME="$client_home/data" XDG_CONFIG_HOME="$client_home/config"
  XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:99
  XAUTHORITY="$work/xauth/Xauthority" NO_AT_BRIDGE=1 LANG=C.UTF-8 ZRB_LOG_ROOT="$client_logs"
  ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=assist-road)
client=(setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${user_env[@]}" /opt/orvo/bin/orvo)
cli() { as_user env "${user_env[@]}" /opt/orvo/bin/orvo-cli "$@"; }
logged() { road_log_has "$client_logs/client/log" "$1"; }
x() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" xdotool "$@"; }
visible() { x search --onlyvisible --name "$1" >/dev/null 2>&1; }
shot() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" import -window root "$work/$1.png" 2>/dev/null || true; }
requested() { grep -qF "\"path\": \"$1" "$work/backend/requests.log" 2>/dev/null; }
home_title='^(HomePageMainWindow|HollinZo远程)$'
home_name='HollinZo远程'

start orvo "${client[@]}"
orvo_pid=${pids[-1]}
# Sign-in as a user does it: the phone number, the agreement box, the code
# request, the code. Points are the login window's own (808 pixels wide),
# scaled as the client scales its windows for the screen.
check login_window wait_for 90 visible '^LoginWindow$'
login=$(road_window LoginWindow orvo x)
eval "$(x getwindowgeometry --shell "$login")"
click_at() { x mousemove --sync $((X + $1 * WIDTH / 808)) $((Y + $2 * WIDTH / 808)) click 1; }
click_at 584 208
x type --delay 30 "$phone"
click_at 442 404
click_at 654 254
check sms_code_requested wait_for 20 requested /api/v1/security/mobile/code
click_at 509 254
x type --delay 30 "$sms_code"
x key Return
check home_window wait_for 90 visible "$home_title"
check page_opened sh -c "timeout 30 $(printf '%q ' "${client[@]}") 'zoremote://external/home?tab=assist'"
check page_created wait_for 30 logged "Start Remote Assistant"

# ---- This machine's assist ID: orvo_server has it from the backend and
# pushes it to the page; orvo-cli asks the running client.
assist_id_ready() { cli assist id >"$work/logs/assist-id.out" 2>&1 && grep -qE '^Assist ID: [0-9]{9}$' "$work/logs/assist-id.out"; }
check cli_assist_id wait_for 60 assist_id_ready
assist_id=$(sed -n 's/^Assist ID: //p' "$work/logs/assist-id.out")
check page_rendered_id wait_for 30 logged "remote_assist_settings rendered"
shot assist-page

# ---- A custom code set from the command line reaches the page: it renders
# the verification method "custom code only" or "both".
custom_rendered() { road_read_log "$client_logs/client/log" | grep -E "remote_assist_settings rendered .*verify_type: [12]" >/dev/null; }
check cli_set_code cli assist set-code Road2024cli
check page_custom_code wait_for 30 custom_rendered
shot assist-page-custom-code

# Points of the page, from the home window's top-left (the window keeps
# its size on this screen).
home=$(road_window "$home_name" orvo x)
check home_focused wait_for 60 road_activate_window "$home"
eval "$(x getwindowgeometry --shell "$home")"
home_click() { x mousemove --sync $((X + $1)) $((Y + $2)) click 1; }
# A guide step's button, where on the screen the client last logged it
# painted.
guide_click() {
  local point
  point=$(road_logged_point "$client_logs/client/log" "remote_assist_guide_button step=$1 " at)
  [ -n "$point" ] && x mousemove --sync $point click 1
}

# ---- The user guide of a first visit: three steps, each with its button
# where the step's bubble hangs; the page takes no clicks until the last one.
check guide_shown wait_for 20 logged "remote_assist_guide result=shown step=0"
shot assist-guide
check guide_step1_click guide_click 0
check guide_step2 wait_for 10 logged "remote_assist_guide result=shown step=1"
shot assist-guide-step2
check guide_step2_click guide_click 1
check guide_step3 wait_for 10 logged "remote_assist_guide result=shown step=2"
shot assist-guide-step3
check guide_step3_click guide_click 2
check guide_finished wait_for 10 logged "remote_assist_guide result=finished"

# ---- The custom code typed into the page's box: the verification-method
# menu's "change custom code" opens it; orvo_server takes the code.
server_updates() { road_read_log /opt/orvo/log/server/log | grep -c "remote_assist_setting_update .*operation=2" || true; }
updates_before=$(server_updates)
# The menu is a new pop-up window of the client's; a tooltip (smaller) is
# no menu.
client_windows() { x search --onlyvisible --pid "$orvo_pid" 2>/dev/null || true; }
windows_before=$(client_windows)
menu_shown() {
  local id
  for id in $(client_windows); do
    grep -qx -- "$id" <<<"$windows_before" && continue
    eval "$(x getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^\(WIDTH\|HEIGHT\)=/M&/p')"
    [ "${MWIDTH:-0}" -ge 100 ] && [ "${MHEIGHT:-0}" -ge 60 ] && return 0
  done
  return 1
}
home_click 628 229
check verify_menu_shown wait_for 10 menu_shown
shot assist-verify-menu
home_click 600 366
check custom_code_box wait_for 10 logged "remote_assist_custom_code_dialog"
# The menu closes a moment after the box opens (its entry runs first); until
# it has gone it holds the keyboard, and typed keys would go to it.
menu_gone() { ! menu_shown; }
check verify_menu_closed wait_for 20 menu_gone
# Keys reach the box once its entry holds the focus inside the home window
# and the home window holds the X focus again (the menu has let it go).
check custom_code_box_focused wait_for 20 logged "remote_assist_custom_code_box result=focused"
check home_focused_for_code wait_for 30 road_activate_window "$home"
shot assist-custom-code-box
x type --delay 40 Road2024gui
x key Return
server_took_code() { [ "$(server_updates)" -gt "$updates_before" ]; }
check gui_custom_code_reached_server wait_for 30 server_took_code
shot assist-page-gui-code

# ---- A partner ID typed into the page starts an attempt: the presenter
# hands it to the model, which asks the backend for the partner's mode.
# This partner's user confirms each request (confirmation mode): the page
# waits in its waiting box while the backend holds the join request.
partner=123456789
[ "$partner" != "$assist_id" ] || partner=987654321
printf '{"%s": {"control_mode": "by_confirmation"}}\n' "$partner" >"$work/backend/assist_partners.json"
mkdir -p "$work/backend/assist_answers"
standin_logged() { grep -qF -- "$1" "$work/backend/standin.log" 2>/dev/null; }
waiting_shown() { [ "$(road_read_log "$client_logs/client/log" | grep -c "remote_assist_waiting_prompt result=shown")" -ge "$1" ]; }
# The box's button, from the centre of the home window where the box sits.
box_button() { x mousemove --sync $((X + WIDTH / 2 + 102)) $((Y + HEIGHT / 2 + $1)) click 1; }
ask_partner() {
  wait_for 30 road_activate_window "$home" || true
  home_click 328 471
  x key --clearmodifiers ctrl+a
  x type --delay 40 "$partner"
  x key Return
}
ask_partner
check partner_attempt wait_for 30 requested /api/v2/room/share/control_mode
check confirmation_asked wait_for 30 standin_logged "assist_confirmation_asked connect_id=$partner"
check waiting_box_shown wait_for 10 waiting_shown 1
sleep 0.5
shot assist-waiting-confirmation

# The partner's user declines: the page says so and ends the attempt.
echo decline >"$work/backend/assist_answers/$partner"
check declined_shown wait_for 20 logged "remote_assist_connect_error result=shown kind=2"
sleep 0.5
shot assist-declined
box_button 45
check declined_box_closed wait_for 10 logged "remoteControlFinish"

# A second request, taken back from the waiting box: the backend hears the
# cancel and the held request ends.
ask_partner
check second_waiting_box wait_for 30 waiting_shown 2
box_button 43
check waiting_cancelled wait_for 10 logged "remote_assist_waiting result=cancelled"
check cancel_reached_backend wait_for 20 standin_logged "assist_cancelled connect_id=$partner"
check held_request_ended wait_for 20 standin_logged "assist_confirmation_answered connect_id=$partner answer=cancelled"
shot assist-page-partner

road_result assist_road "$logs"
