#!/usr/bin/env bash
# The side panel's signalling-offline card in a running orvo, as root:
#
#   tests/client/signalling_road.sh BUILD_DIR
#
# In private mount, network and process namespaces (as client_road.sh): the
# user's desktop (Xvfb :99 with openbox), the buses with logind's mock, the
# relay, the backend stand-in with an account signed in before, and
# orvo_service starting orvo_server; orvo runs as the user with the
# account's stored identity. The signalling service then goes down: the
# relay stops and the stand-in refuses to make rooms, so orvo_server, which
# makes its room again once the relay dropped it, reports the room as
# unavailable. Checks: orvo_server tells orvo that this machine is
# registered; the card shows with that code, counts down and asks
# orvo_server to reconnect once 15 s have passed, and goes once the relay
# and the room service are back. Prints one line per check and
# "signalling_road result=passed|failed" last. ORVO_CLIENT_LOGS=DIR keeps
# the logs and screenshots there.
set -euo pipefail

build_dir=$(cd "${1:?usage: signalling_road.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"

road_enter signalling_road ORVO_SIGNALLING_NAMESPACE "$0" "$@"
road_user
[ -n "${ORVO_CLIENT_LOGS:-}" ] && mkdir -p "$ORVO_CLIENT_LOGS" && ORVO_CLIENT_LOGS=$(cd "$ORVO_CLIENT_LOGS" && pwd)
road_private_tmp "$repo" "$build_dir" "${ORVO_CLIENT_LOGS:-}"
# The client logs here; the clean-up reads them whenever the road ends.
client_logs="$work/client-logs"

cleanup() {
  local status=$?
  road_stop_all
  if [ -n "${ORVO_CLIENT_LOGS:-}" ]; then
    road_read_log "$client_logs/client/log" >"$ORVO_CLIENT_LOGS/client.log" 2>&1 || true
    for folder in /opt/orvo/log/*/log/; do
      [ -d "$folder" ] || continue
      road_read_log "$folder" >"$ORVO_CLIENT_LOGS/$(basename "$(dirname "$folder")").log" 2>&1 || true
    done
    rm -rf "$ORVO_CLIENT_LOGS/road"
    cp -r "$work/logs" "$ORVO_CLIENT_LOGS/road" 2>/dev/null || true
    cp "$work"/*.png "$work/backend/standin.log" "$ORVO_CLIENT_LOGS/" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

road_log_key signalling-road
road_machine_folders

# ---- The installation: the client beside the service and the server.
mkdir -p /opt/orvo/bin
for program in orvo_service orvo_server orvo_healthd orvo; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done

# ---- The user's desktop.
mkdir -p "$work/xauth"
chmod 0755 "$work/xauth"
install -m 0600 -o "$uid" -g "$gid" /dev/null "$work/xauth/Xauthority"
start xvfb99 Xvfb :99 -screen 0 1280x800x24 -nolisten tcp -noreset -auth "$work/xauth/Xauthority"
wait_for 10 test -S /tmp/.X11-unix/X99
start openbox as_user env DISPLAY=:99 HOME="$home" openbox
road_buses :99 "$work/xauth/Xauthority"

# ---- The relay and the backend stand-in, with an account signed in before.
road_relay
relay_pid=${pids[-1]}
phone=13800001234
token=ut-stored-$$
account_id="u-$(printf %s "$phone" | sha256sum | cut -c1-12)"
road_backend --signed-in-on "$phone:$token" --device "$phone:d-peer000001:Peer PC"
mkdir -p /var/lib/Hollin/orvo
road_backend_settings >/var/lib/Hollin/orvo/install_config.ini
chmod 0644 /var/lib/Hollin/orvo/install_config.ini
road_service

# ---- The stored identity of the account (plain values, as an older
# installation left them, beside the machine key that sealed them: without
# it the server's key store stays shut and keeps no device id).
store_identity /var/lib/Hollin/orvo "$token" "$account_id"

# ---- The client, as the user: a returning user, whose first-run guide and
# add-device card were seen before.
install -d -m 0700 -o "$uid" -g "$gid" "$client_logs" "$home/data"
settings_ini="$home/data/Hollin/orvo/setting.ini"
as_user mkdir -p "$(dirname "$settings_ini")"
printf '[global]\nshow_user_guide=true\naddWindowHelper=true\n' | as_user tee "$settings_ini" >/dev/null
chmod 0777 "$work"
user_env=(HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus"
  DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" NO_AT_BRIDGE=1 ZRB_LOG_ROOT="$client_logs"
  ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=signalling-road)
x() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" xdotool "$@"; }
visible() { x search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
shot() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" import -window root "$work/$1.png" 2>/dev/null || true; }
client_logged() { road_log_has "$client_logs/client/log" "$1"; }
server_log() {
  local folder
  for folder in /opt/orvo/log/*/log/; do [ -d "$folder" ] && road_read_log "$folder"; done
  return 0
}
server_logged() { server_log | grep -F -- "$1" >/dev/null; }
# How often orvo_server was asked for the signalling state.
state_requests() { server_log | grep -cF "signal_state: " || true; }
standin_logged() { grep -qF -- "$1" "$work/backend/standin.log" 2>/dev/null; }
home_title='HollinZo远程'

start orvo as_user env "${user_env[@]}" /opt/orvo/bin/orvo
check home_window wait_for 90 visible "$home_title"
check signed_in_panel wait_for 30 client_logged "device_panel_items result=shown"
# orvo_server registered this machine and says so, with its ids (in its
# own notice, or in the sign-in's answer when it had registered before).
device_announced() {
  client_logged "device_initialization result=received initialized=1 client_id=" ||
    client_logged "login_result result=success type=1 device_initialized=1 client_id="
}
check device_initialized_announced wait_for 30 device_announced
check room_created wait_for 60 server_logged "room_state_changed state=created"
no_card() { ! client_logged "signal_offline_notice result=shown"; }
check no_card_while_online no_card
rooms_made() { server_log | grep -cF "room_state_changed state=created" || true; }
rooms_before=$(rooms_made)
shot online

# ---- The signalling service goes down: no room is made any more, and the
# relay, which held this machine's room, stops.
touch "$work/backend/rooms_unavailable"
kill "$relay_pid"
wait "$relay_pid" 2>/dev/null || true
check room_refused wait_for 90 standin_logged "room_refused device="
check card_shown wait_for 60 client_logged "signal_offline_notice result=shown code=-100"
shown_at=$SECONDS
requests_before=$(state_requests)
sleep 2
shot offline-card
# The countdown asks orvo_server to reconnect once it reaches 0, 15 s after
# the card came (a second of slack each way for the log's delay).
asked_again() { [ "$(state_requests)" -gt "$requests_before" ]; }
check countdown_asks_to_reconnect wait_for 25 asked_again
waited=$((SECONDS - shown_at))
check countdown_took_15s [ "$waited" -ge 13 ]
echo "countdown_seconds=$waited"

# ---- Back: the relay on its old port, rooms made again. orvo_server makes
# its room, reports the signalling service as connected, and the card goes.
rm -f "$work/backend/rooms_unavailable"
start relay2 "$build_dir/bin/zodizazuvov_relay" --listen "$relay"
check card_hidden wait_for 120 client_logged "signal_server_status result=reconnected"
room_made_again() { [ "$(rooms_made)" -gt "$rooms_before" ]; }
check room_created_again room_made_again
sleep 1
shot back-online

road_result signalling_road "${ORVO_CLIENT_LOGS:-}"
