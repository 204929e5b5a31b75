#!/usr/bin/env bash
# The GUI client orvo on this machine, as root:
#
#   tests/client/client_road.sh BUILD_DIR [--bench]
#
# In private mount and network namespaces (tmpfs on /tmp, /run,
# /var/lib/Hollin, /opt/orvo and the test user's home) it starts the user's
# desktop (Xvfb :99, openbox, a tray host), a private system bus with
# logind's mock holding the user's session, the user's bus, the engine's
# relay, the backend stand-in and orvo_service activated on
# "/run/orvo-control.sock". orvo is installed beside orvo_service and
# orvo_server, as the service's admission expects, and runs as the user:
# first signed out, then with the stored identity of the stand-in's account.
# Prints one line per check and "client_road result=passed|failed" last.
# ORVO_CLIENT_LOGS=DIR keeps the logs and screenshots there;
# ORVO_ROAD_COMPOSITOR=1 runs a compositing manager on the desktop. With --bench
# (built with -DORVO_BUILD_BENCHMARKS=ON) it measures instead how long orvo
# takes from its exec until its login window is mapped, at a first start
# (the service starts the server on the client's request) and with the server
# already listening, beside a minimal Qt Widgets program mapping one window
# on the same display, then the sign-in; each pair's ratio ends its line.
set -euo pipefail

build_dir=$(cd "${1:?usage: client_road.sh BUILD_DIR [--bench]}" && pwd)
bench=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"

road_enter client_road ORVO_CLIENT_NAMESPACE "$0" "$@"
road_user
[ -n "${ORVO_CLIENT_LOGS:-}" ] && mkdir -p "$ORVO_CLIENT_LOGS" && ORVO_CLIENT_LOGS=$(cd "$ORVO_CLIENT_LOGS" && pwd)
road_private_tmp "$repo" "$build_dir" "${ORVO_CLIENT_LOGS:-}"

cleanup() {
  local status=$?
  road_stop_all
  if [ -n "${ORVO_CLIENT_LOGS:-}" ]; then
    mkdir -p "$ORVO_CLIENT_LOGS"
    client_log >"$ORVO_CLIENT_LOGS/client.log" 2>&1 || true
    for folder in /opt/orvo/log/*/log/; do
      [ -d "$folder" ] || continue
      road_read_log "$folder" >"$ORVO_CLIENT_LOGS/$(basename "$(dirname "$folder")").log" 2>&1 || true
    done
    rm -rf "$ORVO_CLIENT_LOGS/road" "$ORVO_CLIENT_LOGS/machine"
    cp -r "$work/logs" "$ORVO_CLIENT_LOGS/road" 2>/dev/null || true
    cp -r /var/lib/Hollin/orvo "$ORVO_CLIENT_LOGS/machine" 2>/dev/null || true
    cp "$work"/*.png "$ORVO_CLIENT_LOGS/" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

road_log_key client-road
road_machine_folders

# ---- The installation: the client beside the service and the server.
mkdir -p /opt/orvo/bin
for program in orvo_service orvo_server orvo_healthd orvo orvo-cli; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done

# ---- The user's desktop, with a tray host.
mkdir -p "$work/xauth"
chmod 0755 "$work/xauth"
install -m 0600 -o "$uid" -g "$gid" /dev/null "$work/xauth/Xauthority"
start xvfb99 Xvfb :99 -screen 0 1280x800x24 -nolisten tcp -noreset -auth "$work/xauth/Xauthority"
wait_for 10 test -S /tmp/.X11-unix/X99
start openbox as_user env DISPLAY=:99 HOME="$home" openbox
start trayer as_user env DISPLAY=:99 HOME="$home" trayer --edge top --align right --widthtype request --height 24
# The pictures of translucent windows are wanted with a compositing manager
# too: ORVO_ROAD_COMPOSITOR=1 runs xcompmgr on the desktop.
if [ "${ORVO_ROAD_COMPOSITOR:-}" = 1 ]; then
  start xcompmgr as_user env DISPLAY=:99 HOME="$home" xcompmgr
fi

# ---- The buses: the system bus with logind's mock, the user's bus.
road_buses :99 "$work/xauth/Xauthority"
# The service manager of the machine, as orvo-cli status asks it about the service.
start systemd env DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" /usr/bin/python3 -m dbusmock --system --template systemd
wait_for 10 has_name "$DBUS_SYSTEM_BUS_ADDRESS" org.freedesktop.systemd1
systemd() { gdbus call --system --dest org.freedesktop.systemd1 --object-path "$@" >/dev/null; }
systemd /org/freedesktop/systemd1 --method org.freedesktop.DBus.Mock.AddMethod org.freedesktop.systemd1.Manager \
  LoadUnit s o "ret = dbus.ObjectPath(self.units[args[0]])"
systemd /org/freedesktop/systemd1 --method org.freedesktop.DBus.Mock.AddMockUnit orvo.service
systemd /org/freedesktop/systemd1/unit/orvo_service --method org.freedesktop.DBus.Mock.UpdateProperties \
  org.freedesktop.systemd1.Unit "{'LoadState': <'loaded'>, 'ActiveState': <'active'>}"

# ---- The relay and the backend stand-in, with an account signed in before.
road_relay
phone=13800001234
token=ut-stored-$$
account_id="u-$(printf %s "$phone" | sha256sum | cut -c1-12)"
road_backend --signed-in-on "$phone:$token" --device "$phone:d-peer000001:Peer PC"
backend_pid=${pids[-1]}
mkdir -p /var/lib/Hollin/orvo
road_backend_settings >/var/lib/Hollin/orvo/install_config.ini
chmod 0644 /var/lib/Hollin/orvo/install_config.ini

# ---- The service, activated on its control socket.
road_service

# ---- The client, as the user.
client_logs="$work/client-logs"
install -d -m 0700 -o "$uid" -g "$gid" "$client_logs" "$home/data"
user_env=(HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus"
  DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" NO_AT_BRIDGE=1 ZRB_LOG_ROOT="$client_logs"
  ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=client-road PATH="$work/bin:$PATH")
# Web pages open through the desktop's URL opener: this one records them.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$@" >>%s/opened-urls\n' "$work" >"$work/bin/xdg-open"
chmod 0755 "$work/bin/xdg-open"
chmod 0777 "$work"
client=(setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${user_env[@]}" /opt/orvo/bin/orvo)
cli() { as_user env "${user_env[@]}" /opt/orvo/bin/orvo-cli "$@"; }
client_log() { road_read_log "$client_logs/client/log"; }
# The whole log is read: grep -q would leave early and fail the pipe (the
# reader's broken pipe, under pipefail) once the log outgrows its buffer.
logged() { client_log | grep -F -- "$1" >/dev/null; }
logged_all() { logged "$@"; }
# The home window is titled with the product's name.
home_title='HollinZo远程'
endpoint() { road_client_endpoint "/run/user/$uid" "$uid"; }
say() { as_user timeout 5 socat -t 3 - "UNIX-CONNECT:$(endpoint)" <<<"$1" 2>/dev/null || true; }
visible() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
server_running() { pgrep -x orvo_server >/dev/null; }
# A picture of the screen once it holds still (a page may still be sliding
# in when the log says it is shown), or after 3 s as it then is.
grab_root() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" import -window root "$1" 2>/dev/null; }
screen_still() {
  grab_root "$work/.shot-now.png" || return 1
  local same=1
  [ -f "$work/.shot-last.png" ] && compare -metric AE "$work/.shot-last.png" "$work/.shot-now.png" null: 2>/dev/null && same=0
  mv -f "$work/.shot-now.png" "$work/.shot-last.png"
  return $same
}
shot() {
  rm -f "$work/.shot-last.png"
  wait_for 3 screen_still || true
  mv -f "$work/.shot-last.png" "$work/$1.png" 2>/dev/null || true
}

if [ "$bench" = --bench ]; then
  peer_program="$build_dir/src/apps/client/orvo_client_window_peer"
  frame_watch="$build_dir/tests/session/orvo_frame_watch"
  if [ ! -x "$peer_program" ] || [ ! -x "$frame_watch" ]; then
    echo "client_road_bench result=skipped reason=not_built_with_benchmarks"
    exit 77
  fi
  install -m 0755 "$peer_program" /opt/orvo/bin/
  x() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" "$@"; }
  server_gone() { wait_for 30 sh -c "! pgrep -x orvo_server >/dev/null" || true; }
  # Window opening: from the exec of the program until its first window
  # titled one of $1 is viewable, as the X server tells its map (the watch
  # program starts it, then ends it with signal $2). Prints
  # "<first window's ms> <titled window's ms> <its title>" (the client's
  # first window is its splash), or "failed failed none".
  open_ms() {
    local titles=$1 signal=$2 out first window title
    shift 2
    out=$(x "$frame_watch" exec-to-window :99 "$titles" 60000 "$signal" "$@" 2>>"$work/logs/bench-programs.log") || true
    first=$(sed -n 's/^first_window_ms=//p' <<<"$out")
    window=$(sed -n 's/^window_ms=\([0-9.]*\).*/\1/p' <<<"$out")
    title=$(sed -n 's/^window_ms=[0-9.]* title=//p' <<<"$out")
    echo "${first:-failed} ${window:-failed} ${title:-none}"
  }
  # Each round starts as a first start does: fresh user folders, signed out.
  # The first start asks the service for the server, which starts it; killed,
  # the client leaves it running (it asks for the stop only when it quits),
  # so the second start finds it listening, and quits (SIGUSR1), stopping it.
  fresh_client() {  # name: sets client_cmd to the command
    local folder="$home/open-$1"
    install -d -m 0700 -o "$uid" -g "$gid" "$folder" "$folder/data" "$folder/config"
    client_cmd=(setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${user_env[@]}" XDG_DATA_HOME="$folder/data"
      XDG_CONFIG_HOME="$folder/config" /opt/orvo/bin/orvo)
  }
  windows="LoginWindow|$home_title"
  peer=(setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${user_env[@]}" /opt/orvo/bin/orvo_client_window_peer)
  peers=() firsts=() listening=() splashes=()
  for round in 1 2 3 4 5 6 7; do
    server_gone
    read -r _ peer_ms _ < <(open_ms PeerWindow 15 "${peer[@]}" PeerWindow)
    fresh_client "first-$round"
    read -r splash_ms first_ms first_title < <(open_ms "$windows" 9 "${client_cmd[@]}")
    server=no
    server_running && server=yes
    fresh_client "again-$round"
    read -r _ listening_ms listening_title < <(open_ms "$windows" 10 "${client_cmd[@]}")
    peers+=("$peer_ms") firsts+=("$first_ms") listening+=("$listening_ms") splashes+=("$splash_ms")
    echo "round=$round peer_ms=$peer_ms first_start_ms=$first_ms window=$first_title splash_ms=$splash_ms" \
      "server_running_after=$server server_listening_ms=$listening_ms window=$listening_title"
  done
  fmedian() { printf '%s\n' "$@" | grep -v -e failed -e '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
  peer_ms=$(fmedian "${peers[@]}")
  first_ms=$(fmedian "${firsts[@]}")
  listening_ms=$(fmedian "${listening[@]}")
  echo "splash_ms=$(fmedian "${splashes[@]}") load_average=$(cut -d' ' -f1-3 /proc/loadavg) cores=$(nproc)"
  if [ -z "$peer_ms" ] || [ -z "$first_ms" ] || [ -z "$listening_ms" ]; then
    echo "pair WindowOpen result=failed first_start=${first_ms:-none} server_listening=${listening_ms:-none} peer=${peer_ms:-none}"
    exit 1
  fi
  ratio() { awk -v o="$1" -v p="$2" 'BEGIN { printf "%.2f", p / o }'; }
  echo "pair WindowOpenServerListening  ours=${listening_ms} ms  peer=${peer_ms} ms  ratio=$(ratio "$listening_ms" "$peer_ms")  peer: minimal Qt Widgets window"
  echo "pair WindowOpenFirstStart  ours=${first_ms} ms  peer=${peer_ms} ms  ratio=$(ratio "$first_ms" "$peer_ms")  peer: minimal Qt Widgets window"

  # Sign-in: from the login window's Sign in (Return in the code field,
  # pressed through XTest) until the home window is viewable, beside the
  # headless client core's sign-in (orvo_session_demo --sign-in-only,
  # installed as the client as session_road does: from its login command
  # until the login record comes back) through the same orvo_server and
  # backend stand-in;
  # and the time the window system alone takes to map a plain window of the
  # home window's size. Each round starts signed out with fresh user folders.
  demo="$build_dir/bin/orvo_session_demo"
  if [ ! -x "$demo" ]; then
    echo "client_road_bench sign_in=skipped reason=not_built_with_benchmarks"
    exit 0
  fi
  signed_out() {
    /usr/bin/python3 - /var/lib/Hollin/orvo/user_info.ini <<'EOF3'
import sys
path = sys.argv[1]
drop = ("token", "token_v2", "userId", "userId_v2")
try:
    lines = open(path).read().splitlines()
except FileNotFoundError:
    lines = []
open(path, "w").write("\n".join(l for l in lines if l.split("=")[0].strip() not in drop) + "\n")
EOF3
  }
  code_requests() { grep -c '"path": "/api/v1/security/mobile/code' "$work/backend/requests.log" 2>/dev/null || true; }
  more_code_requests() { [ "$(code_requests)" -gt "$1" ]; }
  headless=()
  signins=()
  maps=()
  for round in 1 2 3; do
    server_gone
    signed_out
    install -m 0755 "$demo" /opt/orvo/bin/orvo
    install -d -m 0700 -o "$uid" -g "$gid" "$work/demo-$round"
    # setpriv itself in the background (not the shell function): $! is the
    # program's own id.
    setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${user_env[@]}" /opt/orvo/bin/orvo \
      --backend-settings /var/lib/Hollin/orvo/install_config.ini \
      --data-dir "$work/demo-$round" --sms-code 246810 --phone "$phone" --sign-in-only \
      >"$work/logs/demo-$round.out" 2>&1 &
    demo_pid=$!
    # It signs out again and has the service stop the server, as the GUI
    # client does when it quits.
    wait_for 120 sh -c "! kill -0 $demo_pid 2>/dev/null" || kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
    headless+=("$(sed -n 's/^sign_in result=ok .*login_ms=\([0-9.]*\).*/\1/p' "$work/logs/demo-$round.out")")

    server_gone
    signed_out
    install -m 0755 "$build_dir/bin/orvo" /opt/orvo/bin/orvo
    fresh="$home/bench-$round"
    install -d -m 0700 -o "$uid" -g "$gid" "$fresh" "$fresh/data" "$fresh/config"
    setpriv --reuid="$uid" --regid="$gid" --clear-groups env "${user_env[@]}" XDG_DATA_HOME="$fresh/data" \
      XDG_CONFIG_HOME="$fresh/config" /opt/orvo/bin/orvo >"$work/logs/bench-orvo-$round.log" 2>&1 &
    gui_pid=$!
    took=
    if wait_for 60 visible LoginWindow; then
      login_win=$(road_window LoginWindow orvo x xdotool)
      eval "$(x xdotool getwindowgeometry --shell "$login_win")"
      click_at() { x xdotool mousemove --sync $((X + $1 * WIDTH / 808)) $((Y + $2 * WIDTH / 808)) click 1; }
      before=$(code_requests)
      click_at 584 208
      x xdotool type --delay 30 "$phone"
      click_at 442 404
      click_at 654 254
      if wait_for 20 more_code_requests "$before"; then
        click_at 509 254
        x xdotool type --delay 30 246810
        sleep 0.5
        took=$(x "$frame_watch" key-to-window :99 Return "$home_title" 60000 | sed -n 's/^key_to_window_ms=//p')
      fi
    fi
    signins+=("$took")
    maps+=("$(x "$frame_watch" map :99 920 632 | sed -n 's/^map_ms=//p')")
    kill -USR1 "$gui_pid" 2>/dev/null || true
    wait_for 30 sh -c "! kill -0 $gui_pid 2>/dev/null" || kill "$gui_pid" 2>/dev/null || true
    wait "$gui_pid" 2>/dev/null || true
    echo "round=$round sign_in_to_home_ms=${signins[-1]:-failed} headless_sign_in_ms=${headless[-1]:-failed} plain_map_ms=${maps[-1]}"
  done
  ours_ms=$(fmedian "${signins[@]}")
  peer_ms=$(fmedian "${headless[@]}")
  map_ms=$(fmedian "${maps[@]}")
  if [ -z "$ours_ms" ] || [ -z "$peer_ms" ]; then
    echo "pair SignIn result=failed ours=${ours_ms:-none} peer=${peer_ms:-none}"
    exit 1
  fi
  goal=$(awk -v p="$peer_ms" -v m="$map_ms" 'BEGIN { printf "%.1f", 1.5 * p + m }')
  echo "pair SignIn  ours=${ours_ms} ms  peer=${peer_ms} ms  plain_map=${map_ms} ms  goal=1.5*peer+map=${goal} ms  met=$(awk -v o="$ours_ms" -v g="$goal" 'BEGIN { print (o <= g) ? "yes" : "no" }')  ratio=$(awk -v o="$ours_ms" -v p="$peer_ms" 'BEGIN { printf "%.2f", p / o }')  peer: orvo_session_demo login command to login record"
  exit 0
fi

# No graphical session: a clear line and exit 0.
set +e
as_user env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" /opt/orvo/bin/orvo 2>"$work/logs/nodisplay.err"
nodisplay=$?
set -e
no_display_skipped() {
  [ $nodisplay = 0 ] && grep -q "client_start result=skipped reason=graphical_session_unavailable" "$work/logs/nodisplay.err"
}
check no_display no_display_skipped

# ---- Signed out: the login window.
start orvo1 "${client[@]}"
orvo1=${pids[-1]}
check login_window wait_for 60 visible LoginWindow
shot signed-out
check home_hidden_signed_out sh -c "! DISPLAY=:99 XAUTHORITY='$work/xauth/Xauthority' xdotool search --onlyvisible --name '^HollinZo远程\$' >/dev/null 2>&1"
check server_started wait_for 20 server_running
check service_accepted wait_for 20 logged "client_service_request result=accepted"
check ping_pong [ "$(say ping)" = pong ]
check unknown_command [ "$(say cmd:no_such_command)" = "resp:error:Command not supported on this platform" ]
# orvo-cli answers through the running client; the exit code tells whether
# the request succeeded, the text what came back.
cli_to() {  # name words...
  local name=$1
  shift
  cli "$@" >"$work/logs/cli-$name.out" 2>&1
}
check cli_version cli_to version version
check cli_version_text grep -q "V4\." "$work/logs/cli-version.out"
check cli_status cli_to status status
check cli_status_service grep -q "running" "$work/logs/cli-status.out"
check cli_assist cli_to assist assist status
# Nobody is signed in yet: the client itself refuses.
cli_to device_signed_out device list || true
check cli_device_signed_out grep -q "User not logged in" "$work/logs/cli-device_signed_out.out"

# A second start hands its line over and ends with 0.
set +e
timeout 20 "${client[@]}"; second=$?
timeout 20 "${client[@]}" --auto-run; second_auto=$?
timeout 20 "${client[@]}" "zoremote://external/home?tab=assist"; second_link=$?
timeout 20 "${client[@]}" "zoremote://internal/close"; internal=$?
set -e
check second_start [ "$second $second_auto $second_link" = "0 0 0" ]
check second_start_link wait_for 10 logged "deeplink_command_received origin=local_socket route=home"
check internal_link_exit [ $internal = 1 ]
check first_still_running kill -0 "$orvo1"

# ---- Sign-in through the login window, as a user would: the phone number,
# the agreement box, the code request, a wrong code (its error box), then
# the stand-in's code. Points are the window's own (808 pixels wide), from
# its top-left, scaled as the client scales its windows for the screen.
x() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" xdotool "$@"; }
login_win=$(road_window LoginWindow orvo x)
eval "$(x getwindowgeometry --shell "$login_win")"
click_at() { x mousemove --sync $((X + $1 * WIDTH / 808)) $((Y + $2 * WIDTH / 808)) click 1; }
code_field() { click_at 509 254; x key ctrl+a BackSpace; }
click_at 584 208
x type --delay 30 "$phone"
click_at 442 404
click_at 654 254
check sms_code_requested wait_for 20 grep -q "\"path\": \"/api/v1/security/mobile/code" "$work/backend/requests.log"
code_field
x type --delay 30 135790
x key Return
check wrong_code_error wait_for 30 logged "login_error_dialog result=shown"
shot login-wrong-code
x key Return
code_field
x type --delay 30 246810
x key Return
check sms_sign_in wait_for 60 visible "$home_title"
check login_window_gone sh -c "! DISPLAY=:99 XAUTHORITY='$work/xauth/Xauthority' xdotool search --onlyvisible --name '^LoginWindow\$' >/dev/null 2>&1"
shot signed-in-by-sms

# SIGUSR1 quits in order; "132" stops the session's server.
kill -USR1 "$orvo1"
set +e
wait_for 20 sh -c "! kill -0 $orvo1 2>/dev/null"
wait "$orvo1"; quit_status=$?
set -e
check sigusr1_exit [ $quit_status = 0 ]
check sigusr1_shutdown wait_for 10 logged "Action: ZoGuestStop, Status: Success"
service_logged() { road_read_log /opt/orvo/log/service/log | grep -F -- "$1" >/dev/null; }
check server_stopped wait_for 20 service_logged "process_stop result=success process=server"

# ---- The stored identity of the account: the home window.
# Plain values, as an older installation left them: the server takes them
# over into its protected form on the first read.
/usr/bin/python3 - /var/lib/Hollin/orvo/user_info.ini "$token" "$account_id" <<'EOF'
import sys
path, token, user = sys.argv[1:]
try:
    lines = open(path).read().splitlines()
except FileNotFoundError:
    lines = []
drop = ("token", "token_v2", "userId", "userId_v2")
kept = [l for l in lines if l.split("=")[0].strip() not in drop]
if "[General]" not in kept:
    kept.insert(0, "[General]")
at = kept.index("[General]") + 1
kept[at:at] = ["token=" + token, "userId=" + user]
open(path, "w").write("\n".join(kept) + "\n")
EOF
# The boss key, bound as the keyboard settings tab stores it.
settings_ini="$home/data/Hollin/orvo/setting.ini"
as_user mkdir -p "$(dirname "$settings_ini")"
printf '\n[keyboard_function_shortcuts]\nboss_key=Ctrl+Alt+B\n' | as_user tee -a "$settings_ini" >/dev/null
# A returning user: the first-run add-device guide (shown once the account
# is down to one device) was seen before and does not cover the window, and
# the all-devices page's add-device card was closed for good.
printf '\n[global]\nshow_user_guide=true\naddWindowHelper=true\n' | as_user tee -a "$settings_ini" >/dev/null
# The desktop's keyring on the user's bus, as a desktop session runs it:
# the client lock keeps its PIN's key there.
start keyring as_user env DBUS_SESSION_BUS_ADDRESS="$user_bus" HOME="$home" XDG_RUNTIME_DIR="/run/user/$uid" \
  sh -c 'printf pw | exec gnome-keyring-daemon --foreground --unlock --components=secrets'
check keyring wait_for 20 has_name "$user_bus" org.freedesktop.secrets
start orvo2 "${client[@]}"
orvo2=${pids[-1]}
check home_window wait_for 60 visible "$home_title"
shot signed-in
# The side panel lists the account's other machine; a double click on its
# row opens the session window onto it (titled with the device's name).
check device_row wait_for 30 logged_all "device_panel_items result=shown my_devices=2"
home_win=$(road_window "$home_title" orvo x)
eval "$(x getwindowgeometry --shell "$home_win")"
shot device-row
# The first row of "My Device": title bar 48, margin 6, the section header
# 36 at 2, a 4-pixel gap, then the 36-pixel row (points scaled as the
# client scales its windows).
x mousemove --sync $((X + 120 * WIDTH / 920)) $((Y + 112 * WIDTH / 920)) click --repeat 2 --delay 80 1
check session_started wait_for 20 logged_all "home_control_session_start requested device_id=d-peer000001"
check session_window wait_for 30 visible "Peer PC"
shot session-window
# The boss key typed on the desktop hides every window of the client, the
# session window too (before the device goes away below, which ends its
# session); typed again it brings them back.
none_visible() { ! visible "$home_title" && ! visible "Peer PC"; }
both_visible() { visible "$home_title" && visible "Peer PC"; }
# The tray icon goes and comes back with them: the tray host's panel is
# 2 pixels wide when it holds no icon.
tray_width() {
  DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" xwininfo -root -tree 2>/dev/null |
    sed -n 's/.*"panel": ("panel" "trayer")  *\([0-9]*\)x.*/\1/p' | head -1
}
tray_empty() { [ "$(tray_width)" = 2 ]; }
tray_docked() { [ "$(tray_width)" -gt 2 ] 2>/dev/null; }
check tray_icon_docked wait_for 10 tray_docked
x key --clearmodifiers ctrl+alt+b
check boss_key_hides wait_for 10 none_visible
check boss_key_hides_tray_icon wait_for 10 tray_empty
shot boss-key-hidden
x key --clearmodifiers ctrl+alt+b
check boss_key_restores wait_for 10 both_visible
check boss_key_restores_tray_icon wait_for 10 tray_docked
# The privacy hotkey's default binding typed on the desktop asks orvo_server
# to leave privacy mode (cmd 10), which its log records.
server_logged() { road_read_log /opt/orvo/log/server/log | grep -F -- "$1" >/dev/null; }
x key --clearmodifiers ctrl+alt+p
check privacy_hotkey_reaches_server wait_for 10 server_logged "disable privacy mode request ignored"
# The all-devices page: this machine first, then the other one; its details
# rename it and remove it at the backend, and the lists follow.
standin_logged() { grep -qF -- "$1" "$work/backend/standin.log" 2>/dev/null; }
home_click() { x mousemove --sync $((X + $1 * WIDTH / 920)) $((Y + $2 * WIDTH / 920)) click 1; }
x windowactivate --sync "$home_win" 2>/dev/null || true
home_click 120 166
check all_devices_page wait_for 20 logged_all "all_device_list result=shown total=2"
shot all-devices
# The "..." button of the second row (under the page's title and the group
# header of the computers).
home_click 810 247
check detail_dialog wait_for 10 grep -q "d-peer000001/detail" "$work/backend/requests.log"
# Its remove button shows once the backend's information is in.
check detail_info_shown wait_for 20 logged_all "device_detail_info result=shown"
shot device-detail
cli_lists() { cli device list 2>/dev/null | grep -F -- "$1" >/dev/null; }
cli_not_lists() { ! cli_lists "$1"; }
# The details open in the middle of the home window: the rename button in
# the name card, the remove button at the foot; each asks in a box over
# the details (the name field, then the box's confirm button on the left).
home_click 674 271
check rename_box_shown wait_for 10 logged_all "device_detail_rename result=asked"
home_click 459 314
x key ctrl+a
x type --delay 30 "Renamed PC"
x key Return
check rename_reached_backend wait_for 20 standin_logged "device_renamed device=d-peer000001 alias=Renamed PC"
check rename_listed wait_for 30 cli_lists "Renamed PC (d-peer000001)"
shot device-renamed
home_click 682 561
check remove_box_shown wait_for 10 logged_all "device_detail_remove result=asked"
home_click 357 401
check remove_reached_backend wait_for 20 standin_logged "device_removed device=d-peer000001"
check remove_listed wait_for 30 cli_not_lists d-peer000001
shot device-removed
check login_hidden_signed_in sh -c "! DISPLAY=:99 XAUTHORITY='$work/xauth/Xauthority' xdotool search --onlyvisible --name '^LoginWindow\$' >/dev/null 2>&1"
inhibits() {
  gdbus call --system --dest org.freedesktop.login1 --object-path /org/freedesktop/login1 \
    --method org.freedesktop.DBus.Mock.GetMethodCalls Inhibit 2>/dev/null
}
# Right after a removal the list is being fetched again and the client
# answers that its device data is not ready yet.
check cli_device_signed_in wait_for 20 cli_to device_signed_in device list
# The boss key changed on the settings page of the running client, as a
# user does it: the settings entry at the foot of the side panel, the
# keyboard tab, five wheel steps down the function list, the boss key's
# edit button; the new combination typed into its dialog and saved.
# Each click waits for what the one before it opened.
log_count() { client_log | grep -cF -- "$1" || true; }
logged_more() { [ "$(log_count "$1")" -gt "$2" ]; }
x windowactivate --sync "$home_win" 2>/dev/null || true
eval "$(x getwindowgeometry --shell "$home_win")"
tabs_before=$(log_count "settings_tab result=shown tab=")
home_click 63 656
check settings_page wait_for 20 logged_more "settings_tab result=shown tab=" "$tabs_before"
keyboard_before=$(log_count "settings_tab result=shown tab=2")
home_click 412 141
check keyboard_tab wait_for 20 logged_more "settings_tab result=shown tab=2" "$keyboard_before"
x mousemove --sync $((X + 640 * WIDTH / 920)) $((Y + 500 * WIDTH / 920)) click 5 click 5 click 5 click 5 click 5
dialogs_before=$(log_count "shortcut_dialog result=focused")
home_click 846 507
check boss_key_dialog wait_for 20 logged_more "shortcut_dialog result=focused" "$dialogs_before"
x key --clearmodifiers ctrl+alt+k
shot boss-key-dialog
home_click 307 441
check boss_key_saved wait_for 10 grep -q "^boss_key=Ctrl+Alt+K" "$settings_ini"
home_hidden() { ! visible "$home_title"; }
# The old combination no longer hides anything; the new one does, and
# brings the window back.
x key --clearmodifiers ctrl+alt+b
sleep 0.5
x key --clearmodifiers ctrl+alt+k
check new_boss_key_hides wait_for 10 home_hidden
sleep 0.5
x key --clearmodifiers ctrl+alt+k
check new_boss_key_restores wait_for 10 visible "$home_title"
check keep_awake wait_for 10 sh -c "$(declare -f inhibits); inhibits | grep -q idle"
# The client lock through the tray menu's lock entry, as a user does it:
# the lock is on for a new account (it follows the automatic lock during
# remote assistance), so the entry asks for a PIN at once; the PIN box takes
# it twice, saves it through the keyring and locks; the PIN typed into the
# lock window unlocks it.
tray_icon() {  # sets TX TY, the middle of the tray host's panel
  local line
  line=$(DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" xwininfo -root -tree 2>/dev/null |
    grep '"panel": ("panel" "trayer")' | head -1)
  [[ "$line" =~ ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+\ +\+(-?[0-9]+)\+(-?[0-9]+) ]] || return 1
  TX=$((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) TY=$((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
}
tray_menu() {  # sets MX MY MWIDTH MHEIGHT of the client's shown tray menu
  local id
  for id in $(x search --onlyvisible --pid "$orvo2" 2>/dev/null); do
    eval "$(x getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/M&/p')"
    [ "${MWIDTH:-0}" -ge 110 ] && [ "$MWIDTH" -le 200 ] && [ "$MHEIGHT" -ge 140 ] && [ "$MHEIGHT" -le 260 ] && return 0
  done
  return 1
}
pin=lock-pin-2468
pin_boxes_before=$(log_count "safe_lock_pin_box result=focused")
if tray_icon; then
  x mousemove --sync "$TX" "$TY" click 3
  if wait_for 10 tray_menu; then
    # The second of the menu's rows (five rows of 28 and two rules of 3,
    # in the middle of the menu).
    x mousemove --sync $((MX + MWIDTH / 2)) $((MY + MHEIGHT / 2 - 31 * MWIDTH / 126)) click 1
  fi
fi
check client_lock_pin_box wait_for 20 logged_more "safe_lock_pin_box result=focused" "$pin_boxes_before"
x windowactivate --sync "$home_win" 2>/dev/null || true
shot client-lock-pin-box
x type --delay 30 "$pin"
x key Tab
x type --delay 30 "$pin"
x key Return
check client_lock_pin_saved wait_for 20 logged_all "pin_store action=save result=success"
check client_lock_locked wait_for 20 logged_all "safe_lock_window action=show result="
# Keys go to the lock window once the window manager has given it the focus;
# Return brings its password entry, which takes keys once it has faded in.
lock_focused() {
  local id
  id=$(x getwindowfocus 2>/dev/null) || return 1
  [ "$id" != "$home_win" ] && [ "$(x getwindowpid "$id" 2>/dev/null)" = "$orvo2" ]
}
check client_lock_focused wait_for 20 lock_focused
shot client-locked
x key Return
check client_lock_entry wait_for 20 logged_all "safe_lock_window action=password_entry result=focused"
x type --delay 30 "$pin"
x key Return
check client_lock_unlocked wait_for 20 logged_all "safe_lock_unlock credential_result=accepted method=password"
shot client-unlocked
# Signing out as a user does: the avatar in the title bar opens the account
# popup (a window of its own under it); its button closes it and asks in a
# box in the middle of the home window, whose OK (on the left) signs out;
# the login window takes the home window's place.
account_popup() {  # sets PX PY PWIDTH PHEIGHT of the client's shown popup
  local id
  for id in $(x search --onlyvisible --pid "$orvo2" 2>/dev/null); do
    eval "$(x getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/P&/p')"
    [ "${PWIDTH:-0}" -ge $((200 * WIDTH / 920)) ] && [ "$PWIDTH" -le $((280 * WIDTH / 920)) ] && return 0
  done
  return 1
}
x windowactivate --sync "$home_win" 2>/dev/null || true
eval "$(x getwindowgeometry --shell "$home_win")"
home_click 744 24
check account_popup wait_for 10 account_popup
shot account-popup
# The popup's button: its last row, 32 high above a 16-pixel margin.
if [ -n "${PX:-}" ]; then
  x mousemove --sync $((PX + PWIDTH / 2)) $((PY + PHEIGHT - 32 * WIDTH / 920)) click 1 || true
fi
# The question is a box over the home window, shown as the request is logged.
check sign_out_asks wait_for 10 logged_all "logout_confirmation result=requested source=account"
shot sign-out-question
home_click 357 403
check sign_out_applied wait_for 20 logged_all "logout_flow phase=local_state result=applied"
check signed_out_login_window wait_for 30 visible LoginWindow
check signed_out_home_window_gone wait_for 10 home_hidden
shot signed-out
kill -USR1 "$orvo2"
set +e
wait "$orvo2"; quit2=$?
set -e
check signed_in_exit [ $quit2 = 0 ]

# ---- Signed out again (the stored identity dropped once the server is
# gone): the QR code of the login window, scanned and then confirmed on the
# stand-in's side, signs the account in.
wait_for 20 sh -c "! pgrep -x orvo_server >/dev/null" || true
/usr/bin/python3 - /var/lib/Hollin/orvo/user_info.ini <<'EOF2'
import sys
path = sys.argv[1]
drop = ("token", "token_v2", "userId", "userId_v2")
lines = open(path).read().splitlines()
open(path, "w").write("\n".join(l for l in lines if l.split("=")[0].strip() not in drop) + "\n")
EOF2
start orvo3 "${client[@]}"
orvo3=${pids[-1]}
check qr_login_window wait_for 60 visible LoginWindow
check qr_code_shown wait_for 30 grep -q '"path": "/api/v1/qrcode/login/status' "$work/backend/requests.log"
echo scan >"$work/backend/qr_action"
check qr_scanned wait_for 20 logged "qr_scan_status state=scanned_awaiting_confirm"
shot login-qr-scanned
echo "confirm $phone" >"$work/backend/qr_action"
check qr_sign_in wait_for 60 visible "$home_title"
kill -USR1 "$orvo3"
set +e
wait "$orvo3"; quit3=$?
set -e
check qr_signed_in_exit [ $quit3 = 0 ]

# ---- The boss key typed while the client starts: the backend holds the
# sign-in back, and the key, typed once the key hook is up and before any
# window shows, keeps the home window and the tray icon that follow hidden
# until it is typed again.
wait_for 20 sh -c "! pgrep -x orvo_server >/dev/null" || true
hooks_before=$(client_log | grep -c "linux_global_key_hook init result=ok" || true)
hook_up() { [ "$(client_log | grep -c "linux_global_key_hook init result=ok" || true)" -gt "$hooks_before" ]; }
kill -STOP "$backend_pid"
start orvo4 "${client[@]}"
orvo4=${pids[-1]}
check startup_key_hook wait_for 60 hook_up
x key --clearmodifiers ctrl+alt+k
kill -CONT "$backend_pid"
check startup_home_window_kept_hidden wait_for 60 logged_all "boss_key_hidden_window result=added"
sleep 1
check startup_home_window_hidden sh -c "! DISPLAY=:99 XAUTHORITY='$work/xauth/Xauthority' xdotool search --onlyvisible --pid $orvo4 >/dev/null 2>&1"
check startup_tray_icon_hidden tray_empty
shot startup-boss-key-hidden
x key --clearmodifiers ctrl+alt+k
check startup_boss_key_restores wait_for 10 visible "$home_title"
check startup_boss_key_restores_tray_icon wait_for 10 tray_docked
kill -USR1 "$orvo4"
set +e
wait "$orvo4"
set -e

road_result client_road "${ORVO_CLIENT_LOGS:-}"
