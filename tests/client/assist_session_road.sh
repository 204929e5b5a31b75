#!/usr/bin/env bash
# An assisted session by partner ID and code, through the GUI client orvo on
# two machines, as root:
#
#   tests/client/assist_session_road.sh BUILD_DIR
#
# Two machines on this one (tests/client/two_machines.sh): the desktop
# "orvo-desk" signed in to account A at its start by what an earlier
# sign-in stored, the helper "orvo-helper" signed in to account B.
# Checks: the desktop's `orvo-cli assist id` gives its assistance ID without
# any sign-in at the start; a custom code set there with `orvo-cli assist
# set-code` is the code the helper types; on the helper, the remote-
# assistance page (a deep link) takes the partner ID and, in its code
# prompt, a wrong code (the prompt says so) and then the right one; the
# session window opens and shows :99 (magenta at its place). With
# ORVO_ASSIST_CONFIRM=1 the desktop's user confirms requests instead of a
# code: the helper's page waits in its waiting box while the backend holds
# the join request, and once the backend has the desktop's consent the
# session opens the same way. The desktop's orvo then shows the
# controlled-session window with the helper in it. Prints one line per check and
# "assist_session_road result=passed|failed" last.
# ORVO_ROAD_LOGS=DIR keeps the logs and screenshots there.
set -euo pipefail

build_dir=$(cd "${1:?usage: assist_session_road.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"
. "$here/two_machines.sh"

desk_phone=13800001234
helper_phone=13900005678
two_machines_start assist_session_road 1280x720 "$desk_phone" "$helper_phone"

# The assistance ID of a machine signed in at its start: orvo_server has it
# from the backend once its room is up, and the user's client answers it.
assist_id_ready() {
  desk_cli assist id >"$work/logs/desk-assist-id.out" 2>&1 &&
    grep -qE '^Assist ID: [0-9]{9}$' "$work/logs/desk-assist-id.out"
}
check desk_assist_id_at_start wait_for 90 assist_id_ready
assist_id=$(sed -n 's/^Assist ID: //p' "$work/logs/desk-assist-id.out")
code=Road2024code
check desk_set_code desk_cli assist set-code "$code"
# The backend learns the desktop's codes from its signs of them (see the
# stand-in); here the test tells it.
printf '{"%s": ["%s"]}\n' "$assist_id" "$code" >"$work/backend/assist_codes.json"

two_machines_helper "$helper_token" "$helper_phone"
# The helper is a returning user: the first-run add-device guide (one device
# on the account) was seen before and does not cover the page.
install -d -o "$uid" -g "$gid" "$client_home/data" "$client_home/data/Hollin" "$client_home/data/Hollin/orvo"
printf '[global]\nshow_user_guide=true\n' >"$client_home/data/Hollin/orvo/setting.ini"
chown "$uid:$gid" "$client_home/data/Hollin/orvo/setting.ini"
start helper-client "${helper_client[@]}"
check helper_home_window wait_for 90 visible "$home_title"
check page_opened helper_as_user timeout 30 /opt/orvo/bin/orvo 'zoremote://external/home?tab=assist'
check page_created wait_for 30 logged "Start Remote Assistant"
# The page starts an assistance only for a signed-in user (else it asks for
# a sign-in): the stored account's sign-in may still be on its way.
check helper_signed_in wait_for 60 logged "login_identity_state result=changed previous=unlogin current=user"

home=$(window_of "$home_name")
x98 xdotool windowactivate --sync "$home" 2>/dev/null || true
eval "$(x98 xdotool getwindowgeometry --shell "$home")"
home_click() { x98 xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; }
# A guide step's button, where on the screen the helper's client last
# logged it painted.
guide_click() {
  local point
  point=$(road_logged_point "$client_logs/client/log" "remote_assist_guide_button step=$1 " at)
  [ -n "$point" ] && x98 xdotool mousemove --sync $point click 1
}

# The user guide of a first visit: three steps, each with its button where
# the step's bubble hangs.
check guide_shown wait_for 20 logged "remote_assist_guide result=shown step=0"
check guide_step1_click guide_click 0
check guide_step2 wait_for 10 logged "remote_assist_guide result=shown step=1"
check guide_step2_click guide_click 1
check guide_step3 wait_for 10 logged "remote_assist_guide result=shown step=2"
check guide_step3_click guide_click 2
check guide_finished wait_for 10 logged "remote_assist_guide result=finished"
shot 01-helper-page

# ---- The partner's ID typed into the page: the backend names the
# desktop's mode and the page asks for the code, or waits for the consent.
confirm_mode=${ORVO_ASSIST_CONFIRM:-0}
if [ "$confirm_mode" = 1 ]; then
  printf '{"%s": {"control_mode": "by_confirmation"}}\n' "$assist_id" >"$work/backend/assist_partners.json"
  mkdir -p "$work/backend/assist_answers"
fi
x98 xdotool windowactivate --sync "$home" 2>/dev/null || true
home_click 328 471
x98 xdotool key --clearmodifiers ctrl+a
x98 xdotool type --delay 40 "$assist_id"
x98 xdotool key Return
mode_asked() { standin_logged "assist_control_mode device=" || standin_logged "assist_control_mode partner="; }
check control_mode_asked wait_for 30 mode_asked
if [ "$confirm_mode" = 1 ]; then
  check confirmation_asked wait_for 30 standin_logged "assist_confirmation_asked connect_id=$assist_id"
  check waiting_box_shown wait_for 20 logged "remote_assist_waiting_prompt result=shown"
  sleep 0.5
  shot 02-helper-waiting
  # The desktop's user consents (the backend learns it from the desktop).
  echo allow >"$work/backend/assist_answers/$assist_id"
  check consent_answered wait_for 20 standin_logged "assist_confirmation_answered connect_id=$assist_id answer=allow"
else
  # The code prompt takes the keys once its entry holds the focus.
  check code_prompt_shown wait_for 20 logged "remote_assist_password_prompt result=shown"
  check code_prompt_focused wait_for 10 logged "remote_assist_password_prompt result=focused"
  shot 02-helper-code-prompt

  # A wrong code: the backend refuses it, the prompt says so and takes the
  # next code at once.
  x98 xdotool type --delay 40 Wrong2024code
  x98 xdotool key Return
  check wrong_code_refused wait_for 30 standin_logged "assist_refused reason=wrong_code"
  check wrong_code_shown wait_for 10 logged "remote_assist_password_error result=shown"
  shot 03-helper-wrong-code

  # The right code: the session window opens on the desktop's picture.
  x98 xdotool key --clearmodifiers ctrl+a BackSpace
  x98 xdotool type --delay 40 "$code"
  x98 xdotool key Return
  check connected_by_code wait_for 30 standin_logged "assist_connected device="
fi
session_title='^orvo-desk$'
session_name=orvo-desk
check session_window wait_for 60 visible "$session_title"
session_window=$(window_of "$session_name")

# The magenta of :99's root fills the picture, with the xterm at its top
# left (white), as on :99 (1280x720).
marker_shown() {
  local shot_file="$work/marker.png" box
  [ -n "$session_window" ] || session_window=$(window_of "$session_name")
  eval "$(x98 xdotool getwindowgeometry --shell "$session_window")"
  x98 import -window root "$shot_file" 2>/dev/null || return 1
  box=$(road_colour_box "$shot_file" "${WIDTH}x${HEIGHT}+${X}+${Y}" '#ff00ff') || box=none
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  content_w=${BASH_REMATCH[1]} content_h=${BASH_REMATCH[2]}
  content_x=$((X + BASH_REMATCH[3])) content_y=$((Y + BASH_REMATCH[4]))
  [ "$content_w" -gt 200 ] && [ $((content_w * 720 - content_h * 1280)) -lt $((content_w * 720 / 50)) ] &&
    [ $((content_h * 1280 - content_w * 720)) -lt $((content_h * 1280 / 50)) ] || return 1
  [ "$(colour_at "$shot_file" $((content_x + content_w * 3 / 4)) $((content_y + content_h / 2)))" = FF00FF ] &&
    [ "$(colour_at "$shot_file" $((content_x + content_w / 5)) $((content_y + content_h / 5)))" = FFFFFF ]
}
check desktop_shown wait_for 60 marker_shown
shot 04-helper-session
# ---- The desktop: the backend tells its orvo who assists it, and the
# controlled-session window lists the helper as an assisting controller.
desk_logged() { road_read_log "$work/desk-client-logs/client/log" | grep -F -- "$1" >/dev/null; }
check desk_told_assisted wait_for 60 desk_logged "controlled_application_state changed connected=1 user_join_type=2"
check desk_controlled_window wait_for 30 desk_logged "controlled_window result=shown controller_id="
# A second start brings the desktop's home window up, the window over it.
as_user env "${desk_env[@]}" /opt/orvo/bin/orvo >"$work/logs/desk-second-start.out" 2>&1 || true
desk_visible() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
check desk_home_window wait_for 30 desk_visible "$home_title"
sleep 1
DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" import -window root "$work/05-desk-assisted.png" 2>/dev/null || true

[ $failures = 0 ] || x98 xdotool search --onlyvisible --name . getwindowname %@ >"$work/logs/helper-windows.txt" 2>&1 || true
road_result assist_session_road "$logs"
