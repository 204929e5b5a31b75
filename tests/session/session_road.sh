#!/usr/bin/env bash
# A whole remote session on this machine, headless, as root:
#
#   tests/session/session_road.sh BUILD_DIR
#
# In private mount and network namespaces (tmpfs on /tmp, /run,
# /var/lib/Hollin and /opt/orvo) it starts the controlled desktop (Xvfb :99 with
# openbox, an xterm and a magenta marker on the root window), the
# controller's own display (Xvfb :98), a private system bus with logind's
# mock holding the test user's active session on :99, the user's bus with the
# service manager's environment, PulseAudio, the engine's relay, the backend
# stand-in, and orvo_service activated on "/run/orvo-control.sock", which
# starts orvo_server and orvo_healthd. Then the session demo runs as the
# test user under the GUI client's name and the script checks each result
# on the controlled side. Prints "session_road result=passed|failed" last
# and exits 0 only when every step passed. ORVO_SESSION_LOGS=DIR keeps the
# programs' logs there, ORVO_SESSION_PNG=FILE the picture (under /tmp too).
# With --bench, the session benchmark (built with -DORVO_BUILD_BENCHMARKS=ON)
# runs in the demo's place and prints its figures.
set -euo pipefail

build_dir=$(cd "${1:?usage: session_road.sh BUILD_DIR [--bench]}" && pwd)
bench=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
support=$(cd "$here/../support" && pwd)
repo=$(cd "$here/../.." && pwd)

if [ "$(id -u)" != 0 ]; then
  echo "session_road result=skipped reason=needs_root"
  exit 77
fi
if [ -z "${ORVO_SESSION_NAMESPACE:-}" ]; then
  # Network and process namespaces of its own too: the displays' abstract
  # sockets, the loopback ports and the processes the programs look for
  # are then this run's alone, so that runs may go side by side. The script
  # is the namespace's first process: whatever is left when it ends goes
  # with it, and a TERM to unshare reaches its cleanup.
  exec env ORVO_SESSION_NAMESPACE=1 unshare -m -n -p --fork --kill-child=TERM --mount-proc --propagation private \
    "$0" "$@"
fi
ip link set lo up

user=orvotest
id -u "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user" 2>/dev/null || true
uid=$(id -u "$user")
gid=$(id -g "$user")
as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"; }

# A /tmp of its own: the X servers' lock files and sockets, and every file
# of the run, go when the namespace goes. A checkout or build folder that
# lives under /tmp stays reachable: it is held open across the mount and
# bound back at its place.
# The caller's folders for the logs and the picture are made first, so that
# they are kept too.
kept=()
callers=()
[ -n "${ORVO_SESSION_LOGS:-}" ] && mkdir -p "$ORVO_SESSION_LOGS" && callers+=("$(cd "$ORVO_SESSION_LOGS" && pwd)")
[ -n "${ORVO_SESSION_PNG:-}" ] && mkdir -p "$(dirname "$ORVO_SESSION_PNG")" &&
  callers+=("$(cd "$(dirname "$ORVO_SESSION_PNG")" && pwd)")
for dir in "$repo" "$build_dir" "${callers[@]}"; do
  case "$dir/" in
    "$repo"/*/ | "$repo"/) [ "$dir" != "$repo" ] && continue ;;
  esac
  case "$dir/" in /tmp/*) kept+=("$dir") ;; esac
done
kept_fds=()
for dir in "${kept[@]}"; do
  exec {fd}<"$dir"
  kept_fds+=("$fd")
done
mount -t tmpfs -o mode=1777 tmpfs /tmp
for i in "${!kept[@]}"; do
  mkdir -p "${kept[$i]}"
  mount --no-canonicalize --bind "/proc/self/fd/${kept_fds[$i]}" "${kept[$i]}"
  eval "exec ${kept_fds[$i]}<&-"
done
work=$(mktemp -d /tmp/orvo-session.XXXXXX)
chmod 0755 "$work"
pids=()
failures=0

# Every process still in this run's network namespace was started by the
# run (a forked xclip, a server's helper): ends them.
stop_leftovers() {
  local own proc pid left
  own=$(readlink /proc/$$/ns/net)
  for _ in 1 2 3; do
    left=()
    for proc in /proc/[0-9]*; do
      pid=${proc#/proc/}
      [ "$pid" != $$ ] && [ "$pid" != "$BASHPID" ] && [ "$(readlink "$proc/ns/net" 2>/dev/null)" = "$own" ] &&
        left+=("$pid")
    done
    [ ${#left[@]} -gt 0 ] || return 0
    kill "${left[@]}" 2>/dev/null
    sleep 0.3
  done
  kill -9 "${left[@]}" 2>/dev/null || true
}

cleanup() {
  local status=$?
  # Every step of the cleanup runs: a process that ended meanwhile must not
  # cut it short and lose the logs or the run's result.
  set +e
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
  done
  [ -f "$work/dbus.pids" ] && xargs -r kill <"$work/dbus.pids" 2>/dev/null || true
  stop_leftovers
  if [ -n "${ORVO_SESSION_LOGS:-}" ]; then
    mkdir -p "$ORVO_SESSION_LOGS"
    for folder in /opt/orvo/log/*/log/; do
      [ -d "$folder" ] || continue
      "$repo/scripts/read-log" --key "$work/log-key.pem" "$folder" >"$ORVO_SESSION_LOGS/$(basename "$(dirname "$folder")").log" 2>&1 || true
    done
    cp -r /opt/orvo/log "$ORVO_SESSION_LOGS/programs" 2>/dev/null || true
    cp -r "$work/logs" "$ORVO_SESSION_LOGS/road" 2>/dev/null || true
    cp "$work/backend/standin.log" "$work/backend/requests.log" "$ORVO_SESSION_LOGS/" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Waits for a condition (a command) for up to $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

check() {
  local name=$1
  shift
  if "$@"; then echo "check_$name result=ok"; else echo "check_$name result=failed"; failures=$((failures + 1)); fi
}

# Starts a program in the background and remembers its pid ("as_user ..."
# becomes setpriv itself, which turns into the program: the pid is its own).
start() {
  local log=$1
  shift
  if [ "$1" = as_user ]; then
    shift
    set -- setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"
  fi
  "$@" >"$work/logs/$log.log" 2>&1 &
  pids+=($!)
}

mkdir -p "$work/logs"
# The programs' logs are encrypted: with a key of this run, they can be read.
openssl genrsa -out "$work/log-key.pem" 2048 2>/dev/null
openssl rsa -in "$work/log-key.pem" -pubout -out "$work/log-key.pub" 2>/dev/null
chmod 0644 "$work/log-key.pub"
export ZRB_LOG_PUBLIC_KEY_FILE="$work/log-key.pub" ZRB_LOG_KEY_ID=session-road
for folder in /run /var/lib/Hollin /opt/orvo; do
  mkdir -p "$folder"
  mount -t tmpfs -o mode=0755 tmpfs "$folder"
done
# The desktop user's home as the passwd file names it, where a remote
# terminal's shell and its tmux configuration live: a tmpfs of this run.
home=$(getent passwd "$user" | cut -d: -f6)
if [ -d "$home" ]; then
  mount -t tmpfs -o mode=0755 tmpfs "$home"
elif [ "$(dirname "$home")" != / ]; then
  mkdir -p "$(dirname "$home")"
  mount -t tmpfs -o mode=0755 tmpfs "$(dirname "$home")"
  mkdir "$home"
fi
[ -d "$home" ] && chown "$uid:$gid" "$home"
mkdir -m 1777 /tmp/.X11-unix

# ---- The installation: programs, the terminal multiplexer, settings.
mkdir -p /opt/orvo/bin /opt/orvo/libexec /opt/orvo/lib /opt/orvo/share
for program in orvo_service orvo_server orvo_healthd termlink; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done
if [ "$bench" = --bench ]; then
  install -m 0755 "$build_dir/src/client_core/session_demo/orvo_session_bench" /opt/orvo/bin/orvo
else
  install -m 0755 "$build_dir/bin/orvo_session_demo" /opt/orvo/bin/orvo
fi
install -m 0755 "$(command -v tmux)" /opt/orvo/libexec/tmux
ln -s "$(pkg-config --variable=plugindir libspa-0.2)" /opt/orvo/lib/spa-0.2
ln -s "$(pkg-config --variable=moduledir libpipewire-0.3)" /opt/orvo/lib/pipewire-0.3
ln -s "$(pkg-config --variable=prefix libpipewire-0.3)/share/pipewire" /opt/orvo/share/pipewire

# ---- The displays: the controlled desktop and the controller's own.
# The desktop's X authority belongs to its user, as a display manager leaves it.
mkdir -p "$work/xauth"
chmod 0755 "$work/xauth"
install -m 0600 -o "$uid" -g "$gid" /dev/null "$work/xauth/Xauthority"
start xvfb99 Xvfb :99 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension RANDR -auth "$work/xauth/Xauthority"
start xvfb98 Xvfb :98 -screen 0 1280x800x24 -nolisten tcp -noreset
wait_for 10 test -S /tmp/.X11-unix/X99
wait_for 10 test -S /tmp/.X11-unix/X98
desk="$work/desk"
mkdir -p "$desk"
chown "$uid:$gid" "$desk"
DISPLAY=:99 xsetroot -solid '#ff00ff'
# A key's release can come late on a loaded machine; the X server's own
# repeat would then type the key again on the controlled desktop.
DISPLAY=:99 xset r off
start openbox as_user env DISPLAY=:99 HOME="$desk" openbox
start xterm as_user env DISPLAY=:99 HOME="$desk" sh -c "cd '$desk' && exec xterm -T orvo-desk -geometry 80x20+0+0 -e bash --norc --noprofile"
wait_for 30 sh -c "DISPLAY=:99 xdotool search --name orvo-desk >/dev/null"
# Typed keys go to the terminal: it must hold the X input focus, with the
# window manager agreeing that it is the active window. A loaded openbox can
# take seconds to manage the window, ignoring activation requests until then
# (xdotool's --sync returns before it acts), so the request repeats until
# both show the terminal.
terminal_focused() {
  local windows active focus
  windows=$(DISPLAY=:99 xdotool search --name orvo-desk 2>/dev/null) || return 1
  active=$(DISPLAY=:99 xprop -root -notype _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# *\(0x[0-9a-fA-F]*\).*/\1/p')
  focus=$(DISPLAY=:99 xdotool getwindowfocus 2>/dev/null) || return 1
  [ -n "$active" ] && grep -qx "$((active))" <<<"$windows" && grep -qx "$focus" <<<"$windows"
}
activate_terminal() {
  terminal_focused && return 0
  DISPLAY=:99 xdotool search --name orvo-desk windowactivate >/dev/null 2>&1
  wait_for 2 terminal_focused
}
if ! wait_for 60 activate_terminal; then
  echo "session_road step=desktop result=failed reason=terminal_not_focused"
  exit 1
fi

# ---- The buses: the system bus with logind's mock, the user's bus.
bus_config() {  # type socket
  cat <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$1</type>
  <listen>unix:path=$2</listen>
  <auth>EXTERNAL</auth>
$([ "$1" = session ] && echo "  <standard_session_servicedirs/>")
  <policy context="default">
    <allow user="*"/><allow own="*"/><allow send_destination="*"/><allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
}
mkdir -p /run/dbus "/run/user/$uid"
chown "$uid:$gid" "/run/user/$uid"
chmod 0700 "/run/user/$uid"
bus_config system /run/dbus/system_bus_socket >"$work/system.conf"
bus_config session "/run/user/$uid/bus" >"$work/session.conf"
chmod 0644 "$work/system.conf" "$work/session.conf"
dbus-daemon --config-file="$work/system.conf" --fork --print-pid=1 >>"$work/dbus.pids"
as_user dbus-daemon --config-file="$work/session.conf" --fork --print-pid=1 >>"$work/dbus.pids"
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
user_bus=unix:path=/run/user/$uid/bus

has_name() {  # address name
  gdbus call --address "$1" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$2" 2>/dev/null | grep -q true
}
start logind env DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" /usr/bin/python3 -m dbusmock --system --template logind
wait_for 10 has_name "$DBUS_SYSTEM_BUS_ADDRESS" org.freedesktop.login1
logind() { gdbus call --system --dest org.freedesktop.login1 "$@" >/dev/null; }
logind --object-path /org/freedesktop/login1 --method org.freedesktop.DBus.Mock.AddMethod \
  org.freedesktop.login1.Manager GetSessionByPID u o "ret = dbus.ObjectPath('/org/freedesktop/login1/session/c1')"
logind --object-path /org/freedesktop/login1 --method org.freedesktop.DBus.Mock.AddSession c1 seat0 "$uid" "$user" true
logind --object-path /org/freedesktop/login1/session/c1 --method org.freedesktop.DBus.Mock.UpdateProperties \
  org.freedesktop.login1.Session \
  "{'Type': <'x11'>, 'Display': <':99'>, 'Leader': <uint32 $$>, 'TimestampMonotonic': <uint64 1111>}"

start user_manager as_user env DBUS_SESSION_BUS_ADDRESS="$user_bus" /usr/bin/python3 -m dbusmock --session \
  org.freedesktop.systemd1 /org/freedesktop/systemd1 org.freedesktop.systemd1.Manager
wait_for 10 has_name "$user_bus" org.freedesktop.systemd1
gdbus call --address "$user_bus" --dest org.freedesktop.systemd1 --object-path /org/freedesktop/systemd1 \
  --method org.freedesktop.DBus.Mock.AddProperty org.freedesktop.systemd1.Manager Environment \
  "<['XDG_RUNTIME_DIR=/run/user/$uid', 'DISPLAY=:99', 'XAUTHORITY=$work/xauth/Xauthority', 'DBUS_SESSION_BUS_ADDRESS=$user_bus', 'LANG=C.UTF-8']>" >/dev/null

# A desktop session starts the accessibility bus and its registry at login;
# a GTK program (the visible terminal's emulator) joins them as it starts.
# Left to the first such program, their start falls inside the time a
# terminal window has to show, which a loaded machine can use up.
a11y_bus=$(as_user gdbus call --address "$user_bus" --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\(.*\)',)\$/\1/p") || true
[ -n "$a11y_bus" ] && as_user gdbus call --address "$a11y_bus" --dest org.a11y.atspi.Registry \
  --object-path /org/a11y/atspi/registry --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 || true

start pulseaudio as_user env XDG_RUNTIME_DIR="/run/user/$uid" HOME="$desk" pulseaudio --daemonize=no --system=false \
  --exit-idle-time=-1 --disallow-exit -n --load="module-null-sink sink_name=demo_sink" --load=module-native-protocol-unix
wait_for 10 test -S "/run/user/$uid/pulse/native"

# ---- The relay and the backend stand-in.
start relay "$build_dir/bin/zodizazuvov_relay" --listen 127.0.0.1:0 --port-file "$work/relay.port"
wait_for 10 test -s "$work/relay.port"
relay="127.0.0.1:$(cat "$work/relay.port")"
sms_code=246810
signing_key=DemoSigningKey0123456789
plugin_key=DemoPluginKey01234567890
mkdir -p "$work/backend"
start backend /usr/bin/python3 "$support/backend_standin.py" --workdir "$work/backend" --signing-key "$signing_key" \
  --plugin-key "$plugin_key" --sms-code "$sms_code" --relay "$relay"
wait_for 30 test -s "$work/backend/port"
port=$(cat "$work/backend/port")
chmod 0644 "$work/backend/cert.pem" "$work/backend/reply_pub.pem"

backend_settings() {
  cat <<EOF
[Backend]
production_base_url=https://127.0.0.1:$port
cdn_base_url=https://business.orvo.test:$port
production_connect_ip=127.0.0.1
primary_connect_ip=127.0.0.1
cdn_connect_ip=127.0.0.1
test_connect_ip=127.0.0.1
lan_report_base_url=https://127.0.0.1:$port
event_report_base_url=https://127.0.0.1:$port
signing_key=$signing_key
plugin_signing_key=$plugin_key
reply_public_key_file=$work/backend/reply_pub.pem
ca_bundle=$work/backend/cert.pem
EOF
}
mkdir -p /var/lib/Hollin/orvo
backend_settings >/var/lib/Hollin/orvo/install_config.ini
controller="$work/controller"
mkdir -p "$controller"
backend_settings >"$controller/backend.ini"
chown -R "$uid:$gid" "$controller"

# ---- The service, activated on its control socket.
start service systemd-socket-activate -E DBUS_SYSTEM_BUS_ADDRESS -E ZRB_LOG_PUBLIC_KEY_FILE -E ZRB_LOG_KEY_ID \
  -l /run/orvo-control.sock /opt/orvo/bin/orvo_service
wait_for 10 test -S /run/orvo-control.sock
chmod 0666 /run/orvo-control.sock

# ---- What the features use: a web server beside the desktop, a file to
# upload and the folder it goes to.
site="$work/site"
mkdir -p "$site" "$desk/inbox" "$controller/upload"
head -c 4000000 /dev/urandom >"$site/site.bin"
# The upload is paused at its first bytes; the client has up to 26 MB of
# blocks under way, which still land, so the file is several times that.
head -c 96000000 /dev/urandom >"$controller/upload/big.bin"
chown -R "$uid:$gid" "$desk" "$controller"
start web as_user /usr/bin/python3 -m http.server 8765 --bind 127.0.0.1 --directory "$site"
wait_for 10 curl -s -o /dev/null http://127.0.0.1:8765/

# ---- The controller's session, as the desktop's user.
png="$work/render.png"
install -m 0644 -o "$uid" -g "$gid" /dev/null "$png"
checks="$here/session_checks.sh"
controller_env=(HOME="$controller" XDG_DATA_HOME="$controller/data" XDG_CONFIG_HOME="$controller/config"
  XDG_CACHE_HOME="$controller/cache" XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:98)
if [ "$bench" = --bench ]; then
  as_user env "${controller_env[@]}" /opt/orvo/bin/orvo --backend-settings "$controller/backend.ini" \
    --data-dir "$controller/cache" --sms-code "$sms_code" --render-display :98 --desktop-display :99 \
    2>"$work/logs/bench.err"
  exit
fi
# What a remote terminal writes on the controlled side.
terminal_file="$desk/terminal-echo"
terminal_marker="orvo-terminal-$$"
# "touch typed" and Enter, as Windows key codes.
keys=()
for code in 84 79 85 67 72 32 84 89 80 69 68 13; do keys+=(--key "$code"); done
set +e
as_user env "${controller_env[@]}" SESSION_DESK="$desk" SESSION_CONTROLLER="$controller" SESSION_SITE="$site/site.bin" \
  SESSION_MAPPED_URL=http://127.0.0.1:18080/site.bin \
  SESSION_TERMINAL_FILE="$terminal_file" SESSION_TERMINAL_MARKER="$terminal_marker" \
  /opt/orvo/bin/orvo --backend-settings "$controller/backend.ini" --data-dir "$controller/cache" \
  --sms-code "$sms_code" --render-display :98 --desktop-display :99 --png "$png" --move 0.5,0.25 "${keys[@]}" \
  --check "pointer=$checks pointer" --check "input=$checks input" --check "clipboard=$checks clipboard" \
  --terminal-file "$terminal_file" --terminal-marker "$terminal_marker" --check "terminal=$checks terminal" \
  --map-port 18080,127.0.0.1,8765 --check "port_mapping=$checks port_mapping" \
  --upload "$controller/upload/big.bin" --upload-to "$desk/inbox" 2>"$work/logs/demo.err"
demo_status=$?
set -e
if [ $demo_status != 0 ]; then
  failures=$((failures + 1))
  grep -h "session_check failed" "$work/logs/demo.err" || true
fi

# ---- What the controlled side shows.
check pointer sh -c "DISPLAY=:99 xdotool getmouselocation | grep -q 'x:960 y:270 '"
check typed_file test -f "$desk/typed"
check terminal_file grep -qx -- "$terminal_marker" "$terminal_file"
marker_seen() {  # the magenta root window at the centre of the received picture
  local colour
  colour=$(convert "$png" -gravity center -crop 1x1+0+0 -format '%[hex:p{0,0}]' info: 2>/dev/null)
  [ "${colour:0:6}" = FF00FF ]
}
check marker_in_picture marker_seen
same_file() { [ -f "$2" ] && [ "$(sha256sum <"$1")" = "$(sha256sum <"$2")" ]; }
check upload_sha256 same_file "$controller/upload/big.bin" "$desk/inbox/big.bin"
check fetched_sha256 same_file "$site/site.bin" "$controller/fetched.bin"
if [ -s "$png" ] && [ -n "${ORVO_SESSION_PNG:-}" ]; then
  mkdir -p "$(dirname "$ORVO_SESSION_PNG")"
  cp "$png" "$ORVO_SESSION_PNG"
  echo "picture=$ORVO_SESSION_PNG"
fi

if [ $failures = 0 ]; then
  echo "session_road result=passed"
else
  echo "session_road result=failed failures=$failures logs=${ORVO_SESSION_LOGS:-unset}"
  exit 1
fi
