#!/usr/bin/env bash
# An assisted session by partner ID and code, through the GUI client orvo on
# two machines, as root:
#
#   tests/client/assist_session_road.sh BUILD_DIR
#
# Two machines on this one, each in mount, process and host-name namespaces
# of its own and both on one private loopback network with the engine's
# relay and the backend stand-in:
#   the desktop    "orvo-desk": Xvfb :99 with openbox, an xterm and the
#                  magenta root window as the marker, orvo_service starting
#                  orvo_server, which signs in with the identity stored by an
#                  earlier sign-in of account A, and the user's orvo --auto-run;
#   the controller "orvo-helper": Xvfb :98 with openbox, its own service and
#                  server signed in as account B, and orvo as the test user.
# Checks: the desktop's `orvo-cli assist id` gives its assistance ID without
# any sign-in at the start; a custom code set there with `orvo-cli assist
# set-code` is the code the helper types; on the helper, the remote-
# assistance page (a deep link) takes the partner ID and, in its code
# prompt, a wrong code (the prompt says so) and then the right one; the
# session window opens and shows :99 (magenta at its place). Prints one line
# per check and "assist_session_road result=passed|failed" last.
# ORVO_ASSIST_LOGS=DIR keeps the logs and screenshots there.
set -euo pipefail

build_dir=$(cd "${1:?usage: assist_session_road.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"

# The stored identity of an account signed in before on a machine, as an
# older installation left it: its machine key and the plain values, which
# the server seals on its first read. (The server makes a key only in a
# folder that holds no data yet.)
store_identity() {  # folder token user-id
  mkdir -p "$1"
  head -c 32 /dev/urandom >"$1/machine.key"
  chmod 0600 "$1/machine.key"
  printf '[General]\ntoken=%s\nuserId=%s\n' "$2" "$3" >"$1/user_info.ini"
}
account_of() { echo "u-$(printf %s "$1" | sha256sum | cut -c1-12)"; }

# ---- The helper machine: run by the desktop's script (below) in
# namespaces of its own; it sets itself up, says so, and waits to be ended.
if [ "${ORVO_ASSIST_MACHINE:-}" = helper ]; then
  work=$ORVO_ASSIST_WORK
  road_log_prefix=helper-
  road_user
  hostname orvo-helper
  road_fresh_tmp "$work" "$repo" "$build_dir"
  printf '%s\n' "$(cat /proc/sys/kernel/random/uuid | tr -d -)" >"$work/helper-machine-id"
  mount --bind "$work/helper-machine-id" /etc/machine-id
  for folder in /run /var/lib/Hollin /dev/shm /opt/orvo/log /opt/orvo/config; do
    mkdir -p "$folder"
    mount -t tmpfs -o mode=0755 tmpfs "$folder"
  done
  chmod 1777 /dev/shm
  mount -t tmpfs -o mode=0755 tmpfs "$home"
  chown "$uid:$gid" "$home"
  trap 'cp -r /opt/orvo/log "$work/helper-log" 2>/dev/null; road_stop_all; exit 0' TERM INT
  mkdir -p "$work/xauth-helper"
  chmod 0755 "$work/xauth-helper"
  xauthority="$work/xauth-helper/Xauthority"
  install -m 0600 -o "$uid" -g "$gid" /dev/null "$xauthority"
  start xvfb Xvfb :98 -screen 0 1600x1000x24 -nolisten tcp -noreset +extension RANDR -auth "$xauthority"
  wait_for 10 test -S /tmp/.X11-unix/X98
  start openbox as_user env DISPLAY=:98 XAUTHORITY="$xauthority" HOME="$home" openbox
  road_buses :98 "$xauthority"
  mkdir -p /var/lib/Hollin/orvo
  install -m 0644 "$work/backend.ini" /var/lib/Hollin/orvo/install_config.ini
  store_identity /var/lib/Hollin/orvo "$ORVO_ASSIST_TOKEN" "$(account_of "$ORVO_ASSIST_PHONE")"
  road_service
  echo "$user_bus" >"$work/helper-ready"
  while :; do sleep 3600 & wait $! || true; done
fi

road_enter assist_session_road ORVO_ASSIST_NAMESPACE "$0" "$@"
hostname orvo-desk
road_user
logs=${ORVO_ASSIST_LOGS:-}
[ -n "$logs" ] && mkdir -p "$logs" && logs=$(cd "$logs" && pwd)
road_private_tmp "$repo" "$build_dir" "$logs"

stop_helper() {
  [ -n "${helper_init:-}" ] || return 0
  kill "$helper_init" 2>/dev/null
  wait_for 20 sh -c "! kill -0 $helper_unshare 2>/dev/null"
  helper_init=
}

cleanup() {
  local status=$?
  stop_helper
  road_stop_all
  if [ -n "$logs" ]; then
    rm -rf "$logs/road"
    cp -r "$work/logs" "$logs/road" 2>/dev/null || true
    for folder in /opt/orvo/log/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$logs/desk-$(basename "$(dirname "$folder")").log" 2>&1
    done
    for folder in "$work"/helper-log/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$logs/helper-$(basename "$(dirname "$folder")").log" 2>&1
    done
    for folder in "$work"/client-logs/*/log/ "$work"/desk-client-logs/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$logs/$(basename "$(dirname "$(dirname "$folder")")")-$(basename "$(dirname "$folder")").log" 2>&1
    done
    cp "$work"/*.png "$work/backend/standin.log" "$work/backend/requests.log" "$logs/" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

road_log_key assist-session-road
road_machine_folders

# ---- The installation.
mkdir -p /opt/orvo/bin /opt/orvo/log /opt/orvo/config
for program in orvo_service orvo_server orvo_healthd orvo orvo-cli; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done

# ---- The desktop machine, signed in to account A by what an earlier
# sign-in stored.
road_controlled_desktop 1280x720
road_buses :99 "$work/xauth/Xauthority"
road_relay
desk_phone=13800001234
desk_token=ut-desk-$$
helper_phone=13900005678
helper_token=ut-helper-$$
road_backend --signed-in-on "$desk_phone:$desk_token" --signed-in-on "$helper_phone:$helper_token"
road_backend_settings >"$work/backend.ini"
chmod 0644 "$work/backend.ini"
mkdir -p /var/lib/Hollin/orvo
install -m 0644 "$work/backend.ini" /var/lib/Hollin/orvo/install_config.ini
store_identity /var/lib/Hollin/orvo "$desk_token" "$(account_of "$desk_phone")"
road_service
desk_home="$work/desk-home"
install -d -m 0700 -o "$uid" -g "$gid" "$desk_home" "$work/desk-client-logs"
desk_env=(HOME="$desk_home" XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:99
  XAUTHORITY="$work/xauth/Xauthority" NO_AT_BRIDGE=1 LANG=C.UTF-8 ZRB_LOG_ROOT="$work/desk-client-logs"
  ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=assist-session-road)
start desk-client as_user env "${desk_env[@]}" /opt/orvo/bin/orvo --auto-run
desk_cli() { as_user env "${desk_env[@]}" /opt/orvo/bin/orvo-cli "$@"; }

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

# ---- The helper machine.
start helper env ORVO_ASSIST_MACHINE=helper ORVO_ASSIST_WORK="$work" ORVO_ASSIST_TOKEN="$helper_token" \
  ORVO_ASSIST_PHONE="$helper_phone" unshare -m -p -u --fork --kill-child=TERM --mount-proc --propagation private \
  "$0" "$build_dir"
helper_unshare=${pids[-1]}
wait_for 120 test -s "$work/helper-ready" || { echo "assist_session_road step=helper result=failed"; exit 1; }
helper_init=$(pgrep -P "$helper_unshare" | head -1)
on_helper() { nsenter -t "$helper_init" -m -p -u -- "$@"; }
helper_xauth="$work/xauth-helper/Xauthority"
x98() { DISPLAY=:98 XAUTHORITY="$helper_xauth" "$@"; }

client_home="$work/client-home"
client_logs="$work/client-logs"
install -d -m 0700 -o "$uid" -g "$gid" "$client_home" "$client_logs"
chmod 0777 "$work"
client_env=(HOME="$client_home" XDG_DATA_HOME="$client_home/data" XDG_CONFIG_HOME="$client_home/config"
  XDG_CACHE_HOME="$client_home/cache" XDG_RUNTIME_DIR="/run/user/$uid" DISPLAY=:98 XAUTHORITY="$helper_xauth"
  NO_AT_BRIDGE=1 LANG=C.UTF-8 ZRB_LOG_ROOT="$client_logs" ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE"
  ZRB_LOG_KEY_ID=assist-session-road)
helper_client=(on_helper setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${client_env[@]}"
  dbus-run-session -- /opt/orvo/bin/orvo)
logged() { road_log_has "$client_logs/client/log" "$1"; }
visible() { x98 xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
window_of() { x98 xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
shot() { x98 import -window root "$work/$1.png" 2>/dev/null || true; }
requested() { grep -c "\"path\": \"$1" "$work/backend/requests.log" 2>/dev/null || true; }
standin_logged() { grep -qF "$1" "$work/backend/standin.log" 2>/dev/null; }
colour_at() { convert "$1" -crop "1x1+$2+$3" -format '%[hex:p{0,0}]' info: 2>/dev/null | cut -c1-6; }
home_title='^(HomePageMainWindow|HollinZo远程)$'

start helper-client "${helper_client[@]}"
check helper_home_window wait_for 90 visible "$home_title"
check page_opened on_helper timeout 30 setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${client_env[@]}" \
  /opt/orvo/bin/orvo 'zoremote://external/home?tab=assist'
check page_created wait_for 30 logged "Start Remote Assistant"

home=$(window_of "$home_title")
x98 xdotool windowactivate --sync "$home" 2>/dev/null || true
eval "$(x98 xdotool getwindowgeometry --shell "$home")"
home_click() { x98 xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; }

# The user guide of a first visit: three steps, each with its button.
check guide_shown wait_for 20 logged "remote_assist_guide result=shown"
home_click 580 312
sleep 0.5
home_click 763 358
sleep 0.5
home_click 542 576
check guide_finished wait_for 10 logged "remote_assist_guide result=finished"
shot 01-helper-page

# ---- The partner's ID typed into the page: the backend names the
# desktop's mode (a code is needed) and the page asks for the code.
home_click 328 471
x98 xdotool key --clearmodifiers ctrl+a
x98 xdotool type --delay 40 "$assist_id"
x98 xdotool key Return
mode_asked() { standin_logged "assist_control_mode device="; }
check control_mode_asked wait_for 30 mode_asked
# The code prompt takes the keys: its entry holds the focus.
check code_prompt_shown wait_for 20 logged "remote_assist_password_prompt result=shown"
sleep 0.5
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
session_title='^orvo-desk$'
check session_window wait_for 60 visible "$session_title"
session_window=$(window_of "$session_title")

# The magenta of :99's root fills the picture, with the xterm at its top
# left (white), as on :99 (1280x720).
marker_shown() {
  local shot_file="$work/marker.png" box
  [ -n "$session_window" ] || session_window=$(window_of "$session_title")
  eval "$(x98 xdotool getwindowgeometry --shell "$session_window")"
  x98 import -window root "$shot_file" 2>/dev/null || return 1
  box=$(convert "$shot_file" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -fill black +opaque '#ff00ff' \
    -format '%@' info: 2>/dev/null) || return 1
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

if [ $failures = 0 ]; then
  echo "assist_session_road result=passed"
else
  x98 xdotool search --onlyvisible --name . getwindowname %@ >"$work/logs/helper-windows.txt" 2>&1 || true
  echo "assist_session_road result=failed failures=$failures logs=${logs:-unset}"
  exit 1
fi
