#!/usr/bin/env bash
# A whole remote session through the GUI client orvo, driven as a user
# would, as root:
#
#   tests/session/gui_road.sh BUILD_DIR [--bench]
#
# Two machines on this one, each in mount, process and host-name namespaces
# of its own and both on one private loopback network with the engine's
# relay and the backend stand-in:
#   the desktop   "orvo-desk": Xvfb :99 with openbox, an xterm holding the
#                 focus and the magenta root window as the marker, logind's
#                 mock holding the test user's session there, PulseAudio,
#                 orvo_service on its control socket starting orvo_server;
#   the controller "orvo-controller": Xvfb :98 with openbox, its own
#                 service and server (its own machine identity), and orvo
#                 as the test user under dbus-run-session with its own
#                 identity and data folders.
# xdotool drives orvo on :98, finding windows by name and clicking at
# places relative to them: the login window, the home window with the
# desktop machine in its list; a room token the backend refuses and a
# device that went offline, each closing the session window with the home
# window's toast naming the error (read through the accessibility tree);
# the session window showing :99, typing into the xterm, text copied both
# ways, the relay restarted under the session (the window shows what :99
# draws after it), the lock after the session switched on from the session
# menu, closing the session (the desktop's own orvo then locks its desktop
# through logind's mock). Prints one line per step, the path of each PNG
# (import -window root of :98) and
# "gui_road result=passed|failed" last. ORVO_GUI_SHOTS=DIR keeps the PNGs
# there, ORVO_GUI_LOGS=DIR the logs. With --bench (a build with benchmarks)
# the road's two benchmarks run in place of the checks after the sign-in.
set -euo pipefail

build_dir=$(cd "${1:?usage: gui_road.sh BUILD_DIR [--bench]}" && pwd)
bench=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"

# ---- The controller machine: run by the desktop's script (below) in
# namespaces of its own, it sets itself up, says so, and waits to be ended.
if [ "${ORVO_GUI_MACHINE:-}" = controller ]; then
  work=$ORVO_GUI_WORK
  road_log_prefix=controller-
  road_user
  hostname orvo-controller
  # Its own identity: machine id, the installation's state and logs, the
  # runtime folders and /tmp (the programs' instance locks, its display's
  # socket), the health record's shared memory, root's and the user's homes.
  road_fresh_tmp "$work" "$repo" "$build_dir"
  printf '%s\n' "$(cat /proc/sys/kernel/random/uuid | tr -d -)" >"$work/controller-machine-id"
  mount --bind "$work/controller-machine-id" /etc/machine-id
  road_tmpfs /run /var/lib/Hollin /dev/shm /opt/orvo/log /opt/orvo/config
  road_root_home
  road_private_home
  # Its programs' logs, for the desktop's script to read.
  trap 'cp -r /opt/orvo/log "$work/controller-log" 2>/dev/null; road_stop_all; exit 0' TERM INT
  mkdir -p "$work/xauth-controller"
  chmod 0755 "$work/xauth-controller"
  xauthority="$work/xauth-controller/Xauthority"
  install -m 0600 -o "$uid" -g "$gid" /dev/null "$xauthority"
  start xvfb Xvfb :98 -screen 0 1600x1000x24 -nolisten tcp -noreset +extension RANDR -auth "$xauthority"
  wait_for 10 test -S /tmp/.X11-unix/X98
  start openbox as_user env DISPLAY=:98 XAUTHORITY="$xauthority" HOME="$home" openbox
  road_buses :98 "$xauthority"
  mkdir -p /var/lib/Hollin/orvo
  install -m 0644 "$work/backend.ini" /var/lib/Hollin/orvo/install_config.ini
  road_service
  echo "$user_bus" >"$work/controller-ready"
  while :; do sleep 3600 & wait $! || true; done
fi

road_enter gui_road ORVO_GUI_NAMESPACE "$0" "$@"
hostname orvo-desk
road_user
shots=${ORVO_GUI_SHOTS:-}
[ -n "$shots" ] && mkdir -p "$shots" && shots=$(cd "$shots" && pwd)
[ -n "${ORVO_GUI_LOGS:-}" ] && mkdir -p "$ORVO_GUI_LOGS" && ORVO_GUI_LOGS=$(cd "$ORVO_GUI_LOGS" && pwd)
road_private_tmp "$repo" "$build_dir" "$shots" "${ORVO_GUI_LOGS:-}"

# The controller machine's first process ends it (its unshare ignores TERM).
stop_controller() {
  [ -n "${controller_init:-}" ] || return 0
  kill "$controller_init" 2>/dev/null
  wait_for 20 sh -c "! kill -0 $controller_unshare 2>/dev/null"
  controller_init=
}

cleanup() {
  local status=$?
  stop_controller
  road_stop_all
  if [ -n "${ORVO_GUI_LOGS:-}" ]; then
    rm -rf "$ORVO_GUI_LOGS/road"
    find /opt/orvo/log >"$work/logs/log-folders.txt" 2>&1
    cp -r "$work/logs" "$ORVO_GUI_LOGS/road" 2>/dev/null || true
    for folder in /opt/orvo/log/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$ORVO_GUI_LOGS/$(basename "$(dirname "$folder")").log" 2>&1
    done
    for folder in "$work"/client-logs/*/client/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$ORVO_GUI_LOGS/$(basename "${folder%/client/log/}").log" 2>&1
    done
    for folder in "$work"/controller-log/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$ORVO_GUI_LOGS/controller-$(basename "$(dirname "$folder")").log" 2>&1
    done
    for folder in "$work"/desk-client-logs/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$ORVO_GUI_LOGS/desk-$(basename "$(dirname "$folder")").log" 2>&1
    done
    cp "$work/backend/standin.log" "$work/backend/requests.log" "$ORVO_GUI_LOGS/" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

road_log_key gui-road
road_machine_folders

# ---- The installation, as the package lays it out.
mkdir -p /opt/orvo/bin /opt/orvo/libexec /opt/orvo/lib /opt/orvo/share /opt/orvo/log /opt/orvo/config
for program in orvo_service orvo_server orvo_healthd termlink orvo orvo-cli orvo_webview_host; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done
cp -r "$build_dir/bin/terminal-launcher" /opt/orvo/bin/
install -m 0644 "$repo/packaging/streamer-config.json" /opt/orvo/bin/
install -m 0755 "$(command -v tmux)" /opt/orvo/libexec/tmux
ln -s "$(pkg-config --variable=plugindir libspa-0.2)" /opt/orvo/lib/spa-0.2
ln -s "$(pkg-config --variable=moduledir libpipewire-0.3)" /opt/orvo/lib/pipewire-0.3
ln -s "$(pkg-config --variable=prefix libpipewire-0.3)/share/pipewire" /opt/orvo/share/pipewire

# ---- The desktop machine.
road_controlled_desktop 1280x720
road_buses :99 "$work/xauth/Xauthority"
road_a11y_bus
road_pulseaudio
road_relay
relay_pid=${pids[-1]}
phone=13800001234
sms_code=246810
desk_token=ut-desk-$$
account_id="u-$(printf %s "$phone" | sha256sum | cut -c1-12)"
road_backend --sms-code "$sms_code" --signed-in-on "$phone:$desk_token"
road_backend_settings >"$work/backend.ini"
chmod 0644 "$work/backend.ini"
mkdir -p /var/lib/Hollin/orvo
install -m 0644 "$work/backend.ini" /var/lib/Hollin/orvo/install_config.ini
# The desktop machine was signed in to the test account before, so it is
# one of the account's devices. (The benchmark's headless controller signs
# the machine in itself, by SMS, as session_road's does.)
[ "$bench" = --bench ] || store_identity /var/lib/Hollin/orvo "$desk_token" "$account_id"
road_service
# The desktop session starts the user's client from its autostart entry, in
# the background; its start request has the service start orvo_server.
desk_home="$work/desk-home"
install -d -m 0700 -o "$uid" -g "$gid" "$desk_home" "$work/desk-client-logs"
start_desk_client() {
  start desk-client as_user env HOME="$desk_home" XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus" \
    DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" NO_AT_BRIDGE=1 LANG=C.UTF-8 ZRB_LOG_ROOT="$work/desk-client-logs" \
    /opt/orvo/bin/orvo --auto-run
}
desk_server_running() { pgrep --ns $$ --nslist pid -x orvo_server >/dev/null; }
# The benchmark's headless controller is the desktop's first client (below).
if [ "$bench" != --bench ]; then
  start_desk_client
  wait_for 60 desk_server_running || { echo "gui_road step=desktop_server result=failed"; exit 1; }
fi

# ---- The controller machine.
start controller env ORVO_GUI_MACHINE=controller ORVO_GUI_WORK="$work" \
  unshare -m -p -u --fork --kill-child=TERM --mount-proc --propagation private "$0" "$build_dir"
controller_unshare=${pids[-1]}
wait_for 120 test -s "$work/controller-ready" || { echo "gui_road step=controller result=failed"; exit 1; }
controller_init=$(pgrep -P "$controller_unshare" | head -1)
controller_bus=$(cat "$work/controller-ready")
on_controller() { nsenter -t "$controller_init" -m -p -u -- "$@"; }
controller_xauth="$work/xauth-controller/Xauthority"
x98() { DISPLAY=:98 XAUTHORITY="$controller_xauth" "$@"; }
x99() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" "$@"; }

# ---- With --bench, the road's benchmarks run here in place of the rest:
#   first frame: from the double click on the desktop machine's row to the
#     first frame of :99 (its magenta) painted in the session window, with
#     the window's map time, beside the headless controller
#     (orvo_session_demo, installed as the client, as session_road does)
#     from the start of its connect to its first frame, same desktop, same
#     run; three rounds each, medians;
#   frames: 25 changes a second drawn on :99 for 10 s, frames presented in
#     the session window beside frames drawn (XDamage on both displays).
if [ "$bench" = --bench ]; then
  frame_watch="$build_dir/tests/session/orvo_frame_watch"
  demo="$build_dir/bin/orvo_session_demo"
  if [ ! -x "$frame_watch" ] || [ ! -x "$demo" ]; then
    echo "gui_road_bench result=skipped reason=not_built_with_benchmarks"
    exit 77
  fi
  now_ms() { echo $(($(date +%s%N) / 1000000)); }
  median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
  closed_count() { road_read_log /opt/orvo/log/server/log | grep -c "controller_connection result=closed" || true; }
  # Starts the watcher for the first magenta on :98; $watch_out gets its line.
  watch_first_frame() {
    watch_out="$work/watch-$1.out"
    x98 "$frame_watch" first :98 ff00ff 90000 >"$watch_out" 2>&1 &
    watcher=$!
    wait_for 10 grep -qs '^watching' "$watch_out"
  }
  first_frame_ms() { echo $(($(sed -n 's/^first_colour_ns=//p' "$watch_out") / 1000000)); }
  close_session_window() {
    local before window
    before=$(closed_count)
    window=$(window_of "$session_name")
    eval "$(x98 xdotool getwindowgeometry --shell "$window")"
    x98 xdotool mousemove --sync $((X + WIDTH - 20)) $((Y + 20)) click 1
    wait_for 30 question_box && x98 xdotool mousemove --sync "$button_x" "$button_y" click 1
    wait_for 30 session_gone
    wait_for 30 closed_more "$before"
  }
  closed_more() { [ "$(closed_count)" -gt "$1" ]; }
  # The headless controller on the desktop machine, as the desktop's user
  # and its first client (installed as the client, as session_road does):
  # its connect starts after its last refusal step.
  cp /opt/orvo/bin/orvo "$work/orvo-gui"
  install -m 0755 "$demo" /opt/orvo/bin/orvo
  install -d -m 0700 -o "$uid" -g "$gid" "$work/demo"
  peers=()
  for round in 1 2 3; do
    watch_first_frame "headless-$round"
    before=$(closed_count)
    as_user env HOME="$work/demo" XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:98 \
      XAUTHORITY="$controller_xauth" /opt/orvo/bin/orvo --backend-settings "$work/backend.ini" \
      --data-dir "$work/demo/cache" --sms-code "$sms_code" --phone "$phone" --render-display :98 \
      --desktop-display :99 2>"$work/logs/demo-$round.err" |
      while IFS= read -r line; do echo "$(now_ms) $line"; done >"$work/logs/demo-$round.out" &
    demo_pipe=$!
    if wait "$watcher"; then
      started=$(sed -n 's/^\([0-9]*\) wrong_signature_refused .*/\1/p' "$work/logs/demo-$round.out")
      peers+=($(($(first_frame_ms) - started)))
      echo "gui_road_bench headless_round=$round first_frame_ms=${peers[-1]}"
    else
      echo "gui_road_bench headless_round=$round result=failed"
    fi
    pkill --ns $$ --nslist pid -x orvo || true
    wait "$demo_pipe" 2>/dev/null || true
    wait_for 30 closed_more "$before" || true
  done
  install -m 0755 "$work/orvo-gui" /opt/orvo/bin/orvo
  start_desk_client
  wait_for 60 desk_server_running || { echo "gui_road step=desktop_server result=failed"; exit 1; }
fi

# ---- orvo on the controller, as the user, with its own folders.
client_home="$work/client-home"
client_logs="$work/client-logs"
install -d -m 0700 -o "$uid" -g "$gid" "$client_home" "$client_logs"
client_env=(HOME="$client_home" XDG_DATA_HOME="$client_home/data" XDG_CONFIG_HOME="$client_home/config"
  XDG_CACHE_HOME="$client_home/cache" XDG_RUNTIME_DIR="/run/user/$uid" DISPLAY=:98 XAUTHORITY="$controller_xauth"
  NO_AT_BRIDGE=1 LANG=C.UTF-8 ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE"
  ZRB_LOG_KEY_ID=gui-road)
# Each start logs into a folder of its own, named as its output.
start_client() {  # log-name
  client_log="$client_logs/$1/client/log"
  install -d -m 0700 -o "$uid" -g "$gid" "$client_logs/$1"
  start "$1" on_controller setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${client_env[@]}" \
    ZRB_LOG_ROOT="$client_logs/$1" dbus-run-session -- /opt/orvo/bin/orvo
  client_pid=${pids[-1]}
}
quit_client() {
  local orvo
  orvo=$(on_controller pgrep -x orvo | head -1) || true
  [ -n "$orvo" ] && on_controller kill -USR1 "$orvo"
  wait_for 30 sh -c "! kill -0 $client_pid 2>/dev/null" || true
}
cli() { on_controller setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${client_env[@]}" /opt/orvo/bin/orvo-cli "$@"; }
client_logged() { road_log_has "$client_log" "$1"; }
visible() { x98 xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
window_of() { road_window "$1" orvo x98 xdotool; }
shot_index=0
shot() {  # name
  shot_index=$((shot_index + 1))
  local file="$work/$(printf %02d "$shot_index")-$1.png"
  x98 import -window root "$file" 2>/dev/null || true
  if [ -n "$shots" ]; then
    cp "$file" "$shots/"
    file="$shots/$(basename "$file")"
  fi
  echo "gui_road picture=$file"
}
step() {  # name result [fields...]
  local name=$1 result=$2
  shift 2
  echo "gui_road step=$name result=$result $*"
  [ "$result" = failed ] && failures=$((failures + 1))
  return 0
}
# The colour of the :98 screen at a point, as RRGGBB.
colour_at() { convert "$1" -crop "1x1+$2+$3" -format '%[hex:p{0,0}]' info: 2>/dev/null | cut -c1-6; }
# A session window's closing asks first, in a box whose confirming button
# is the one blue area on the screen.
# The confirmation box's blue button, looked for in the middle half of the
# session window (X, Y, WIDTH, HEIGHT): the desktop shows around the box, so
# blue elsewhere on the screen is not the button.
question_box() {
  local file="$work/box.png" box left=$((X + WIDTH / 4)) top=$((Y + HEIGHT / 4))
  x98 import -window root "$file" 2>/dev/null || return 1
  box=$(convert "$file" -crop "$((WIDTH / 2))x$((HEIGHT / 2))+$left+$top" +repage \
    -fuzz 8% -fill black +opaque '#3A7BFC' -format '%@' info: 2>/dev/null)
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  [ "${BASH_REMATCH[1]}" -gt 60 ] && [ "${BASH_REMATCH[1]}" -lt 600 ] && [ "${BASH_REMATCH[2]}" -gt 15 ] || return 1
  button_x=$((left + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) button_y=$((top + BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
}
session_title='^orvo-desk$'
session_name=orvo-desk
session_gone() { ! x98 xdotool search --onlyvisible --name "$session_title" >/dev/null 2>&1; }

# ---- Sign-in through the login window: the phone number, the agreement
# box, the code request, a wrong code (its error box), then the code the
# backend sent. Points are the window's own (808 pixels wide), from its
# top-left, scaled as the client scales its windows for the screen.
start_client client
if wait_for 60 visible '^LoginWindow$'; then step login_window ok; else step login_window failed; fi
shot login
login_window=$(window_of LoginWindow)
eval "$(x98 xdotool getwindowgeometry --shell "$login_window")"
click_at() { x98 xdotool mousemove --sync $((X + $1 * WIDTH / 808)) $((Y + $2 * WIDTH / 808)) click 1; }
code_field() { click_at 509 254; x98 xdotool key ctrl+a BackSpace; }
click_at 584 208
x98 xdotool type --delay 30 "$phone"
click_at 442 404
click_at 654 254
code_requested() { grep -q '"path": "/api/v1/security/mobile/code' "$work/backend/requests.log"; }
if wait_for 20 code_requested; then step sms_code_requested ok; else step sms_code_requested failed; fi
code_field
x98 xdotool type --delay 30 135790
x98 xdotool key Return
if wait_for 30 client_logged "login_error_dialog result=shown"; then
  step wrong_sms_code ok shown=error_box
else
  step wrong_sms_code failed
fi
shot login-wrong-code
x98 xdotool key Return
code_field
x98 xdotool type --delay 30 "$sms_code"
x98 xdotool key Return
home_title='^(HomePageMainWindow|HollinZo远程)$'
home_name='HollinZo远程'
if wait_for 60 visible "$home_title"; then step sign_in ok method=sms_code; else step sign_in failed; fi
# The client's first start enabled its autostart entry in the user's
# configuration, below a home whose parents only root may change.
autostart_entry="$client_home/config/autostart/orvo.desktop"
if wait_for 30 grep -qx Hidden=false "$autostart_entry" && ! client_logged "auto_start_setting result=failed"; then
  step auto_start ok entry=enabled
else
  step auto_start failed "$(road_read_log "$client_log" | grep -o 'auto_start_[a-z]* result=failed.*' | head -1)"
fi
listed() { cli device list >"$work/logs/device-list.out" 2>&1 && grep -q "orvo-desk" "$work/logs/device-list.out"; }
if wait_for 30 listed; then step device_listed ok device=orvo-desk; else step device_listed failed; fi
# The home window opened on the all-devices page while nobody was signed in
# yet: the sign-in alone must fill that page (not only the side panel) from
# the account's device list.
page_listed() {
  grep -q '"path": "/api/v1/device/groups/of/my' "$work/backend/requests.log" &&
    road_read_log "$client_log" | grep -E 'all_device_list result=shown total=[1-9]' >/dev/null
}
if wait_for 30 page_listed; then
  step all_devices_page ok "$(road_read_log "$client_log" | grep -oE 'all_device_list result=shown total=[0-9]+' | tail -1)"
else
  step all_devices_page failed reason=list_not_shown
fi
shot home

# ---- With --bench: the GUI rounds and the frames, then the figures.
if [ "$bench" = --bench ]; then
  ours=() maps=()
  for round in 1 2 3; do
    watch_first_frame "gui-$round"
    home_window=$(window_of "$home_name")
    begin=$(now_ms)
    x98 xdotool mousemove --sync --window "$home_window" 120 112 click --repeat 2 --delay 80 1
    deadline=$((SECONDS + 60))
    until visible "$session_title" || [ $SECONDS -ge $deadline ]; do :; done
    mapped=$(now_ms)
    wait "$watcher" || { echo "gui_road_bench round=$round result=failed reason=no_first_frame"; exit 1; }
    ours+=($(($(first_frame_ms) - begin)))
    maps+=($((mapped - begin)))
    echo "gui_road_bench round=$round first_frame_ms=${ours[-1]} map_ms=${maps[-1]}"
    [ $round = 3 ] && break
    close_session_window
  done

  # Frames: the session of the last round stays open.
  session_window=$(window_of "$session_name")
  rate=$(x98 "$frame_watch" rate :99 :98 "$session_window" 10 25)
  echo "gui_road_bench frames $rate"
  drawn=$(sed -n 's/.*drawn=\([0-9]*\).*/\1/p' <<<"$rate")
  presented=$(sed -n 's/.*presented=\([0-9]*\).*/\1/p' <<<"$rate")
  close_session_window
  quit_client

  ours_ms=$(median "${ours[@]}")
  map_ms=$(median "${maps[@]}")
  peer_ms=$(median "${peers[@]}")
  echo "pair FirstFrame  ours=${ours_ms} ms (window mapped at ${map_ms} ms)  peer=${peer_ms} ms  ratio=$(awk -v o="$ours_ms" -v p="$peer_ms" 'BEGIN { printf "%.2f", p / o }')  goal: ours <= 1.5 x peer + map  peer: headless controller (orvo_session_demo)"
  echo "pair Frames  presented=${presented} drawn=${drawn} in 10 s  ratio=$(awk -v d="$drawn" -v p="$presented" 'BEGIN { printf "%.2f", p / d }')  goal: >= 0.9  peer: frames drawn on :99"
  exit 0
fi

desk_device=$(sed -n 's/^orvo-desk (\(d-[0-9a-f]*\)).*/\1/p' "$work/logs/device-list.out" | head -1)
# ---- A room token the backend refuses, then a device that went offline
# since the list was read (before the session proper, so that the last
# picture is the session's): each time the session window closes and the home
# window's toast names the error, read as a screen reader reads the window
# (the client started again with its accessibility bridge on, the reader on
# the client's own session bus).
client_env+=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
client_bus() {
  local orvo
  orvo=$(on_controller pgrep -u "$uid" -x orvo | head -1) && [ -n "$orvo" ] &&
    on_controller cat "/proc/$orvo/environ" 2>/dev/null | tr '\0' '\n' | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p'
}
# The client starts again after the backend's answer changed: its home
# window joins the device's room ahead of a double click.
rows_shown() {
  local text
  text=$(road_read_log "$client_log") || true
  grep -qE 'device_panel_items result=shown my_devices=[2-9]' <<<"$text"
}
# The list the client fetches again once its signalling connection is up has
# come: no list fetch of the start-up is left to come after the double click.
relisted_after_signal() {
  local text
  text=$(road_read_log "$client_log") || true
  awk '/action=refresh_device_list/ { asked = 1 } asked && /my_device_query result=completed/ { found = 1 }
       END { exit !found }' <<<"$text"
}
# What the client's windows show, read as the toast is: waits for TEXT.
reads_text() {  # bus text seconds log
  on_controller setpriv --reuid="$uid" --regid="$gid" --clear-groups env DBUS_SESSION_BUS_ADDRESS="$1" \
    /usr/bin/python3 "$here/accessible_text.py" orvo "$2" "$3" >"$4" 2>&1
}
refused_session() {  # name text-the-toast-must-show [text-the-device-page-shows-then]
  local name=$1 text=$2 page=${3:-} bus reader home_window
  quit_client
  start_client "client-$name"
  wait_for 60 visible "$home_title" || true
  bus=$(client_bus) || true
  reads_text "$bus" "$text" 150 "$work/logs/$name-reader.log" &
  reader=$!
  # The double click waits for the list's rows and for the reader walking
  # the windows: the toast shows for a few seconds only.
  wait_for 60 rows_shown || true
  wait_for 60 relisted_after_signal || true
  wait_for 60 grep -q 'stage=attached' "$work/logs/$name-reader.log" || true
  home_window=$(window_of "$home_name")
  x98 xdotool mousemove --sync --window "$home_window" 120 112 click --repeat 2 --delay 80 1
  if ! wait_for 30 visible "$session_title" && ! client_logged "video_window_close reason=connection_error"; then
    step "$name" failed reason=no_session_window
  elif ! wait_for 30 session_gone; then
    step "$name" failed reason=window_stays
  elif ! wait "$reader"; then
    reader=
    step "$name" failed reason=toast_not_read "$(tail -1 "$work/logs/$name-reader.log")"
  elif [ -n "$page" ] && ! reads_text "$bus" "$page" 60 "$work/logs/$name-page-reader.log"; then
    reader=
    step "$name" failed reason=page_not_updated "page=$page" "$(tail -1 "$work/logs/$name-page-reader.log")"
  else
    reader=
    step "$name" ok shown=home_toast "text=$text" ${page:+"page=$page"}
  fi
  [ -n "$reader" ] && kill "$reader" 2>/dev/null
  shot "$name"
}
printf '{"/api/v1/room/join/by_device/%s": {"kind": "code", "code": 1005, "msg": "room token refused", "count": -1}}\n' \
  "$desk_device" >"$work/backend/faults.json"
refused_session room_token_refused "room token refused"
rm -f "$work/backend/faults.json"
# The desktop drops off after the client listed it: the backend refuses its
# room, and lists it offline once the connect found it gone; the device
# page, fetched again after the toast, says so.
echo "$desk_device" >"$work/backend/offline"
refused_session device_offline "设备orvo-desk已离线" "离线"
rm -f "$work/backend/offline"
# The desktop is back: the client, started again, lists it online.
quit_client
start_client client-back-online
wait_for 60 visible "$home_title" || true
wait_for 60 rows_shown || true

# ---- The session window: a double click on the desktop machine's row of
# the home window's device panel (the first row, at a place of the window's
# own). A client whose home window cannot open it yet is started again
# (signed in by what the sign-in stored) with the machine named as the
# session to open.
open_session() {  # log-name-of-a-restart
  local home_window
  home_window=$(window_of "$home_name")
  if [ -n "$home_window" ]; then
    x98 xdotool mousemove --sync --window "$home_window" 120 112 click --repeat 2 --delay 80 1
    if wait_for 30 visible "$session_title"; then opened=double_click; return 0; fi
  fi
  quit_client
  client_env+=(ORVO_TEST_SESSION_DEVICE="$desk_device")
  start_client "$1"
  opened=test_session
  wait_for 90 visible "$session_title"
}
desk_logged() { road_log_has /opt/orvo/log/server/log "$1"; }
if open_session client-session; then step session_window ok "opened=$opened"; else step session_window failed; fi
session_window=$(window_of "$session_name")

# The desktop inside the render surface: the magenta of :99's root fills
# the part of the window that shows the remote screen; within it the xterm
# sits at the top left, as on :99 (1280x720).
marker_shown() {
  local shot_file="$work/marker.png" box
  eval "$(x98 xdotool getwindowgeometry --shell "$session_window")"
  x98 import -window root "$shot_file" 2>/dev/null || return 1
  box=$(road_colour_box "$shot_file" "${WIDTH}x${HEIGHT}+${X}+${Y}" '#ff00ff') || box=none
  # What the last look saw, for the step's failure line.
  marker_seen="window=$session_window geometry=${WIDTH}x${HEIGHT}+${X}+${Y} magenta=$box"
  # WxH+X+Y of the magenta, relative to the window.
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  content_w=${BASH_REMATCH[1]} content_h=${BASH_REMATCH[2]}
  content_x=$((X + BASH_REMATCH[3])) content_y=$((Y + BASH_REMATCH[4]))
  [ "$content_w" -gt 200 ] && [ $((content_w * 720 - content_h * 1280)) -lt $((content_w * 720 / 50)) ] &&
    [ $((content_h * 1280 - content_w * 720)) -lt $((content_h * 1280 / 50)) ] || return 1
  [ "$(colour_at "$shot_file" $((content_x + content_w * 3 / 4)) $((content_y + content_h / 2)))" = FF00FF ] &&
    [ "$(colour_at "$shot_file" $((content_x + content_w / 5)) $((content_y + content_h / 5)))" = FFFFFF ]
}
if wait_for 30 marker_shown; then
  step desktop_shown ok "content=${content_w}x${content_h}+${content_x}+${content_y}" marker=magenta terminal=top_left
else
  step desktop_shown failed "$marker_seen"
fi
shot session

# ---- Typing into the xterm of :99 through the session window: a click on
# the terminal's place, then keys.
typed_file="$work/desk/gui-typed"
x98 xdotool mousemove --sync $((content_x + content_w / 5)) $((content_y + content_h / 5)) click 1
x98 xdotool type --delay 40 "touch gui-typed"
x98 xdotool key Return
if wait_for 30 test -f "$typed_file"; then step typed ok file=desk/gui-typed; else step typed failed; fi

# ---- Text copied both ways: the controller's clipboard core on :98, the
# desktop's through its user's orvo (the home window's content) on :99.
clipboard_is() {  # x-command text
  [ "$("$1" xclip -selection clipboard -o -t UTF8_STRING 2>/dev/null)" = "$2" ]
}
clipboard_step() {  # name x-command text
  if wait_for 30 clipboard_is "$2" "$3"; then step "$1" ok; else step "$1" failed; fi
}
printf 'from the controller %s' $$ | x98 xclip -selection clipboard -i 2>/dev/null
clipboard_step clipboard_to_desktop x99 "from the controller $$"
printf 'from the desktop %s' $$ | x99 xclip -selection clipboard -i 2>/dev/null
clipboard_step clipboard_to_controller x98 "from the desktop $$"
shot session-after-input

# ---- The relay restarted in the middle of the session: both sides join it
# again and the window shows :99 again, drawn anew there after the restart
# (a second colour on the root window, then the marker again).
content_colour_is() {  # RRGGBB
  local file="$work/colour.png"
  x98 import -window root "$file" 2>/dev/null &&
    [ "$(colour_at "$file" $((content_x + content_w * 3 / 4)) $((content_y + content_h / 2)))" = "$1" ]
}
kill "$relay_pid"
wait_for 10 sh -c "! kill -0 $relay_pid 2>/dev/null"
start relay-restarted "$build_dir/bin/zodizazuvov_relay" --listen "$relay"
relay_pid=${pids[-1]}
x99 xsetroot -solid '#00ffff'
if wait_for 60 content_colour_is 00FFFF; then
  x99 xsetroot -solid '#ff00ff'
  if wait_for 30 marker_shown; then
    step relay_restarted ok shown=new_frames
  else
    step relay_restarted failed reason=marker_not_back "$marker_seen"
  fi
else
  step relay_restarted failed reason=no_frames_after_restart
fi
shot session-after-relay-restart

# ---- The lock after the session, switched on from the session menu: the
# menu hangs under the title's "Control Center" button, its rows 32 pixels
# apart at a pixel ratio of 1; the Security sub-menu (sixth row) opens level
# with its row, right or left of the menu, and its first entry for a Linux
# desktop (which has no private screen) is the lock. The desktop's server
# stores the switch; the session's end (below) locks the desktop.
eval "$(x98 xdotool getwindowgeometry --shell "$session_window")"
dpr=$(road_read_log "$client_log" | grep -o 'screen_dpr=[0-9.]*' | head -1 | cut -d= -f2) || true
px() { awk -v v="$1" -v r="${dpr:-1}" 'BEGIN { printf "%d", v * r + 0.5 }'; }
menu_x=$((X + WIDTH - $(px 197))) menu_y=$((Y + $(px 19)))
security_y=$((menu_y + $(px 38) + 5 * $(px 32.2)))
lock_switch() {
  local file="$work/menu.png" x
  x98 xdotool mousemove --sync "$menu_x" "$menu_y" sleep 0.3 click 1 sleep 1
  x98 xdotool mousemove --sync "$((menu_x - 100))" "$security_y" sleep 0.3 click 1 sleep 1
  x98 import -window root "$file" 2>/dev/null || return 0
  # The sub-menu covers the desktop's magenta beside the menu.
  for x in $((menu_x + $(px 160))) $((menu_x - $(px 322))); do
    if [ "$(colour_at "$file" "$x" "$((security_y + 4))")" != FF00FF ]; then
      shot security-menu
      x98 xdotool mousemove --sync "$x" "$((security_y + 4))" sleep 0.3 click 1
      break
    fi
  done
  x98 xdotool key Escape sleep 0.3 key Escape
}
lock_switched() { wait_for 15 desk_logged "auto_lock_setting result=updated enabled=1"; }
for _ in 1 2 3; do
  lock_switch
  lock_switched && break
done
if desk_logged "auto_lock_setting result=updated enabled=1"; then
  step auto_lock_switched ok dpr="${dpr:-unknown}"
else
  step auto_lock_switched failed dpr="${dpr:-unknown}" menu="$menu_x,$menu_y" security_y="$security_y"
fi

# ---- Closing the session window ends the session on both sides.
eval "$(x98 xdotool getwindowgeometry --shell "$session_window")"
x98 xdotool mousemove --sync $((X + WIDTH - 20)) $((Y + 20)) click 1
if wait_for 30 question_box; then x98 xdotool mousemove --sync "$button_x" "$button_y" click 1; fi
if wait_for 30 session_gone && wait_for 30 desk_logged "controller_connection result=closed"; then
  step session_closed ok controller=window_gone desktop=connection_closed
else
  step session_closed failed
  shot close-failed
fi
# The desktop's own orvo is connected to its server, so the server leaves
# the lock to it: the client reads the stored switch and asks logind.
desk_client_logged() {
  local folder
  for folder in "$work"/desk-client-logs/*/log/; do
    [ -d "$folder" ] && road_log_has "$folder" "$1" && return 0
  done
  return 1
}
if desk_logged "disconnect_auto_lock result=skipped reason=client_connected" &&
  wait_for 30 desk_client_logged "session_lock result=requested code=0"; then
  step desktop_locked ok by=desktop_client
else
  step desktop_locked failed
fi
quit_client
road_result gui_road "${ORVO_GUI_LOGS:-}"
