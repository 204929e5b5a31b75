#!/usr/bin/env bash
# A broken backend and a hostile controller against the real controlled side,
# headless, as root:
#
#   tests/session/hostile_peer_road.sh BUILD_DIR
#
# The machine of session_road.sh (Xvfb :99 with an xterm, the controller's
# Xvfb :98, the buses, the relay, the backend stand-in, orvo_service starting
# orvo_server), but the backend answers the server's configuration query and
# the account's device list with replies nested a million levels deep. The
# session demo then signs in (the device list must come back as a failed
# reply), connects and, as a hostile controller, sends rounds of oversized
# and deeply nested messages on each of the engine's streams, each followed
# by keys that must still be typed on the controlled desktop. The server must
# be the one process all along; keys sent inside refused messages must never
# arrive. Prints each round's memory of orvo_server ("hostile_memory ...")
# and "hostile_peer_road result=passed|failed" last; exits 0 only when every
# check passed. ORVO_SESSION_LOGS=DIR keeps the programs' logs there.
set -euo pipefail

build_dir=$(cd "${1:?usage: hostile_peer_road.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"

road_enter hostile_peer_road ORVO_HOSTILE_NAMESPACE "$0" "$@"
road_user
callers=()
[ -n "${ORVO_SESSION_LOGS:-}" ] && mkdir -p "$ORVO_SESSION_LOGS" && callers+=("$(cd "$ORVO_SESSION_LOGS" && pwd)")
road_private_tmp "$repo" "$build_dir" "${callers[@]}"

cleanup() {
  local status=$?
  road_stop_all
  if [ -n "${ORVO_SESSION_LOGS:-}" ]; then
    for folder in /opt/orvo/log/*/log/; do
      [ -d "$folder" ] || continue
      road_read_log "$folder" >"$ORVO_SESSION_LOGS/$(basename "$(dirname "$folder")").log" 2>&1 || true
    done
    rm -rf "$ORVO_SESSION_LOGS/road"
    cp -r "$work/logs" "$ORVO_SESSION_LOGS/road" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

road_log_key hostile-peer-road
road_machine_folders

mkdir -p /opt/orvo/bin /opt/orvo/libexec
for program in orvo_service orvo_server orvo_healthd termlink; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done
install -m 0755 "$build_dir/bin/orvo_session_demo" /opt/orvo/bin/orvo
install -m 0755 "$(command -v tmux)" /opt/orvo/libexec/tmux

road_controlled_desktop 1920x1080
start xvfb98 Xvfb :98 -screen 0 1280x800x24 -nolisten tcp -noreset
wait_for 10 test -S /tmp/.X11-unix/X98
road_buses :99 "$work/xauth/Xauthority"
road_pulseaudio

road_relay
sms_code=246810
road_backend --sms-code "$sms_code"
# Both replies are valid JSON, 2 MB each, nested a million levels deep.
python3 - "$work/backend/routes.json" <<'EOF'
import json, sys
deep = "[" * 1000000 + "]" * 1000000
routes = {
    "/api/v1/tool/configures_with_version":
        {"raw": '{"code":0,"msg":"ok","data":{"controlled_ability_map":' + deep + "}}"},
    "/api/v1/device/groups/of/my":
        {"raw": '{"code":0,"msg":"ok","data":{"current_device_id":"x","desktop_devices":' + deep + "}}"},
}
json.dump(routes, open(sys.argv[1], "w"))
EOF
mkdir -p /var/lib/Hollin/orvo
road_backend_settings >/var/lib/Hollin/orvo/install_config.ini
controller="$work/controller"
mkdir -p "$controller"
road_backend_settings >"$controller/backend.ini"
chown -R "$uid:$gid" "$controller"
# The file that the lists at their bounds name in every entry.
as_user mkdir -p "$home/Downloads"
as_user touch "$home/Downloads/a" /tmp/a
road_service

server_pid() { pidof orvo_server; }
asked_configuration() { grep -qs '"path": *"/api/v1/tool/configures_with_version' "$work/backend/requests.log"; }

# Each round's check, run by the demo as the desktop's user. Before the
# rounds (the service started the server for the demo, and its start queried
# the configuration): the server that got the deep reply is remembered.
# After each: the keys typed after the round arrived, the server is still
# that one; and the server's memory.
cat >"$work/round_check.sh" <<EOF
#!/bin/sh
round=\$1
now=\$(pidof orvo_server)
started=\$(date +%s%3N)
# The round's peak over the server's memory when the round began (the
# helper below resets the server's peak after each check), how long its
# keys took to reach the desktop, and when the round ran (for its log lines).
record() {
  base=\$(cat "$work/sync/base" 2>/dev/null || echo 0)
  awk -v round="\$round" -v base="\$base" -v started="\$started" -v ended="\$(date +%s%3N)" \
    '/^VmHWM:/ { peak = \$2 } /^VmRSS:/ { rss = \$2 }
    END { print "hostile_memory round=" round " peak_kib=" peak " rss_kib=" rss " over_base_kib=" peak - base \
          " keys_ms=" ended - started " start_ms=" started " end_ms=" ended }' "/proc/\$now/status" >>"$work/memory.log"
  touch "$work/sync/reset.\$round"
  until [ -f "$work/sync/done.\$round" ]; do sleep 0.01; done
}
deadline=\$((\$(date +%s) + 60))
if [ "\$round" = before ]; then
  until grep -qs '"path": *"/api/v1/tool/configures_with_version' "$work/backend/requests.log"; do
    [ \$(date +%s) -lt \$deadline ] || { echo "round_check failed round=before reason=no_configuration_query" >&2; exit 1; }
    sleep 0.1
  done
  echo "\$now" >"$work/first_server"
  record
  exit 0
fi
until [ -f "$desk/h\$round" ]; do
  [ \$(date +%s) -lt \$deadline ] || { echo "round_check failed round=\$round reason=keys_missing" >&2; exit 1; }
  sleep 0.01
done
now=\$(pidof orvo_server)
[ "\$now" = "\$(cat "$work/first_server")" ] ||
  { echo "round_check failed round=\$round reason=server_restarted pid=\$now" >&2; exit 1; }
record
EOF
chmod 0755 "$work/round_check.sh"
install -m 0666 /dev/null "$work/memory.log"
install -m 0666 /dev/null "$work/first_server"
install -d -m 0777 "$work/sync"
# As root: after each round's check, the server's peak is reset to what it
# holds then, which the next round's peak is measured over.
reset_peaks() {
  while true; do
    for request in "$work"/sync/reset.*; do
      [ -f "$request" ] || continue
      pid=$(pidof orvo_server) || continue
      echo 5 >"/proc/$pid/clear_refs"
      awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" >"$work/sync/base"
      rm -f "$request"
      touch "$work/sync/done.${request##*.}"
    done
    sleep 0.01
  done
}
reset_peaks &
pids+=($!)

checks=(--check "hostile_before=$work/round_check.sh before")
for round in $(seq 0 24); do checks+=(--check "hostile_$round=$work/round_check.sh $round"); done
set +e
as_user env HOME="$controller" XDG_DATA_HOME="$controller/data" XDG_CONFIG_HOME="$controller/config" \
  XDG_CACHE_HOME="$controller/cache" XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:98 \
  /opt/orvo/bin/orvo --backend-settings "$controller/backend.ini" --data-dir "$controller/cache" \
  --sms-code "$sms_code" --render-display :98 --desktop-display :99 --hostile "${checks[@]}" 2>"$work/logs/demo.err"
demo_status=$?
set -e
cat "$work/memory.log"
if [ $demo_status != 0 ]; then
  failures=$((failures + 1))
  grep -h "round_check failed" "$work/logs/demo.err" || true
fi

check configuration_asked asked_configuration
server_kept() { [ -s "$work/first_server" ] && [ "$(server_pid || true)" = "$(cat "$work/first_server")" ]; }
check server_kept server_kept
check oversized_keys_refused test ! -e "$desk/big"
check deep_keys_refused test ! -e "$desk/deep"
road_result hostile_peer_road "${ORVO_SESSION_LOGS:-}"
