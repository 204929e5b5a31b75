# Two machines on this one for the GUI client's road scripts
# (tests/client/assist_session_road.sh, tests/client/file_transfer_road.sh,
# the drag-and-drop feature's session_drop_road.sh):
# sourced after tests/support/road.sh, never run. Each machine has mount,
# process and host-name namespaces of its own; both share one private
# loopback network with the engine's relay and the backend stand-in:
#   the desktop "orvo-desk": Xvfb :99 with openbox, an xterm and the magenta
#               root window, orvo_service starting orvo_server, and the
#               user's orvo --auto-run;
#   the helper  "orvo-helper": Xvfb :98 with openbox, its own service and
#               server, and orvo as the test user ($helper_client).
# Both sign in at their start with the identity an earlier sign-in stored.
# A script calls, in this order:
#
#   two_machines_start NAME SIZE DESK_PHONE HELPER_PHONE
#                                       # the desktop up to the user's orvo;
#                                       # sets $logs, $desk_token,
#                                       # $helper_token, desk_cli, desk_env
#   two_machines_helper "$helper_token" HELPER_PHONE
#                                       # on_helper, x98, helper_client,
#                                       # client_env, logged, visible, ...
#   road_result NAME "$logs"            # last
#
# two_machines_start is made of two_machines_helper_role (the helper's own
# process: returns only in the desktop's script), two_machines_enter,
# road_controlled_desktop, road_buses, road_relay, road_backend and
# two_machines_desk.

two_machines_programs=(orvo_service orvo_server orvo_healthd orvo orvo-cli)

account_of() { echo "u-$(printf %s "$1" | sha256sum | cut -c1-12)"; }

# The helper machine, run by the desktop's script in namespaces of its own:
# it sets itself up, says so, and waits to be ended.
two_machines_helper_role() {
  [ "${ORVO_TWO_MACHINES_ROLE:-}" = helper ] || return 0
  work=$ORVO_TWO_MACHINES_WORK
  road_log_prefix=helper-
  road_user
  hostname orvo-helper
  road_fresh_tmp "$work" "$repo" "$build_dir"
  printf '%s\n' "$(tr -d - </proc/sys/kernel/random/uuid)" >"$work/helper-machine-id"
  mount --bind "$work/helper-machine-id" /etc/machine-id
  road_tmpfs /run /var/lib/Hollin /dev/shm /opt/orvo/log /opt/orvo/config
  road_root_home
  road_private_home
  trap 'cp -r /opt/orvo/log "$work/helper-log" 2>/dev/null; road_stop_all; exit 0' TERM INT
  mkdir -p "$work/xauth-helper"
  chmod 0755 "$work/xauth-helper"
  local xauthority="$work/xauth-helper/Xauthority"
  install -m 0600 -o "$uid" -g "$gid" /dev/null "$xauthority"
  start xvfb Xvfb :98 -screen 0 1600x1000x24 -nolisten tcp -noreset +extension RANDR -auth "$xauthority"
  wait_for 10 test -S /tmp/.X11-unix/X98
  start openbox as_user env DISPLAY=:98 XAUTHORITY="$xauthority" HOME="$home" openbox
  road_buses :98 "$xauthority"
  mkdir -p /var/lib/Hollin/orvo
  install -m 0644 "$work/backend.ini" /var/lib/Hollin/orvo/install_config.ini
  store_identity /var/lib/Hollin/orvo "$ORVO_TWO_MACHINES_TOKEN" "$(account_of "$ORVO_TWO_MACHINES_PHONE")"
  road_service
  echo "$user_bus" >"$work/helper-ready"
  while :; do sleep 3600 & wait $! || true; done
}

two_machines_stop_helper() {
  [ -n "${helper_init:-}" ] || return 0
  kill "$helper_init" 2>/dev/null
  wait_for 20 sh -c "! kill -0 $helper_unshare 2>/dev/null"
  helper_init=
}

# The logs of both machines and the pictures into $logs, when set.
two_machines_cleanup() {
  local status=$? folder
  two_machines_stop_helper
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
    for folder in "$work"/client-logs/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$logs/helper-client-$(basename "$(dirname "$folder")").log" 2>&1
    done
    for folder in "$work"/desk-client-logs/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$logs/desk-client-$(basename "$(dirname "$folder")").log" 2>&1
    done
    cp "$work"/*.png "$work/backend/standin.log" "$work/backend/requests.log" "$logs/" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}

# Own namespaces (the desktop's), a private /tmp, the machine folders, the
# log key and the installation in /opt/orvo/bin. $1 names the script in its
# output; ORVO_ROAD_LOGS=DIR keeps the logs and pictures there ($logs).
two_machines_enter() {  # name
  road_enter "$1" ORVO_TWO_MACHINES_NAMESPACE "$0" "$build_dir"
  hostname orvo-desk
  road_user
  logs=${ORVO_ROAD_LOGS:-}
  [ -n "$logs" ] && mkdir -p "$logs" && logs=$(cd "$logs" && pwd)
  road_private_tmp "$repo" "$build_dir" "$logs"
  trap two_machines_cleanup EXIT
  trap 'exit 1' INT TERM
  road_log_key "$1"
  road_machine_folders
  mkdir -p /opt/orvo/bin /opt/orvo/log /opt/orvo/config
  local program
  for program in "${two_machines_programs[@]}"; do
    install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
  done
}

# Both machines' accounts: the desktop's signed in with DESK_PHONE, the
# helper's with HELPER_PHONE (one account when they are the same), each
# machine with a token of its own ($desk_token, $helper_token). Brings the
# desktop up at SIZE to its service and the user's client (desk_env,
# desk_cli); in the helper's own process it never returns.
two_machines_start() {  # name size desk-phone helper-phone
  two_machines_helper_role
  two_machines_enter "$1"
  road_controlled_desktop "$2"
  road_buses :99 "$work/xauth/Xauthority"
  road_relay
  desk_token=ut-desk-$$
  helper_token=ut-helper-$$
  road_backend --signed-in-on "$3:$desk_token" --signed-in-on "$4:$helper_token"
  two_machines_desk "$desk_token" "$3"
}

# The desktop's service and the user's client, signed in at their start
# with the account of PHONE. Defines desk_env, desk_cli and $desk_client
# (the client's pid).
two_machines_desk() {  # token phone
  road_backend_settings >"$work/backend.ini"
  chmod 0644 "$work/backend.ini"
  mkdir -p /var/lib/Hollin/orvo
  install -m 0644 "$work/backend.ini" /var/lib/Hollin/orvo/install_config.ini
  store_identity /var/lib/Hollin/orvo "$1" "$(account_of "$2")"
  road_service
  local desk_home="$work/desk-home"
  install -d -m 0700 -o "$uid" -g "$gid" "$desk_home" "$work/desk-client-logs"
  desk_env=(HOME="$desk_home" XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:99
    XAUTHORITY="$work/xauth/Xauthority" XDG_SESSION_TYPE=x11 NO_AT_BRIDGE=1 LANG=C.UTF-8 ZRB_LOG_ROOT="$work/desk-client-logs"
    ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID="$ZRB_LOG_KEY_ID")
  start desk-client as_user env "${desk_env[@]}" /opt/orvo/bin/orvo --auto-run
  desk_client=${pids[-1]}
  # The backend lists a device of the account once it has registered; a
  # helper that asked for the list before (a loaded machine) would not see
  # the desktop until its next refresh.
  wait_for 90 grep -qF '"path": "/api/v1/device/linux/init"' "$work/backend/requests.log" ||
    { echo "road step=desk_registered result=failed"; exit 1; }
}
desk_cli() { as_user env "${desk_env[@]}" /opt/orvo/bin/orvo-cli "$@"; }

# The helper machine signed in with the account of PHONE, and the helpers
# to drive orvo there.
two_machines_helper() {  # token phone
  start helper env ORVO_TWO_MACHINES_ROLE=helper ORVO_TWO_MACHINES_WORK="$work" ORVO_TWO_MACHINES_TOKEN="$1" \
    ORVO_TWO_MACHINES_PHONE="$2" unshare -m -p -u --fork --kill-child=TERM --mount-proc --propagation private \
    "$0" "$build_dir"
  helper_unshare=${pids[-1]}
  wait_for 120 test -s "$work/helper-ready" || { echo "road step=helper result=failed"; exit 1; }
  helper_init=$(pgrep -P "$helper_unshare" | head -1)
  helper_xauth="$work/xauth-helper/Xauthority"
  client_home="$work/client-home"
  client_logs="$work/client-logs"
  install -d -m 0700 -o "$uid" -g "$gid" "$client_home" "$client_logs"
  client_env=(HOME="$client_home" XDG_DATA_HOME="$client_home/data" XDG_CONFIG_HOME="$client_home/config"
    XDG_CACHE_HOME="$client_home/cache" XDG_RUNTIME_DIR="/run/user/$uid" DISPLAY=:98 XAUTHORITY="$helper_xauth"
    NO_AT_BRIDGE=1 LANG=C.UTF-8 ZRB_LOG_ROOT="$client_logs" ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE"
    ZRB_LOG_KEY_ID="$ZRB_LOG_KEY_ID")
  helper_client=(on_helper setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${client_env[@]}"
    dbus-run-session -- /opt/orvo/bin/orvo)
}
on_helper() { nsenter -t "$helper_init" -m -p -u -- "$@"; }
helper_as_user() { on_helper setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${client_env[@]}" "$@"; }
x98() { DISPLAY=:98 XAUTHORITY="$helper_xauth" "$@"; }
logged() { road_log_has "$client_logs/client/log" "$1"; }
visible() { x98 xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# The helper's one window titled NAME of the program of CLASS (orvo).
window_of() { road_window "$1" "${2:-orvo}" x98 xdotool; }
shot() { x98 import -window root "$work/$1.png" 2>/dev/null || true; }
standin_logged() { grep -qF -- "$1" "$work/backend/standin.log" 2>/dev/null; }
colour_at() { convert "$1" -crop "1x1+$2+$3" -format '%[hex:p{0,0}]' info: 2>/dev/null | cut -c1-6; }
home_title='^(HomePageMainWindow|HollinZo远程)$'
home_name='HollinZo远程'
