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
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"

road_enter session_road ORVO_SESSION_NAMESPACE "$0" "$@"
road_user
# The caller's folders for the logs and the picture are made first, so that
# they are kept too.
callers=()
[ -n "${ORVO_SESSION_LOGS:-}" ] && mkdir -p "$ORVO_SESSION_LOGS" && callers+=("$(cd "$ORVO_SESSION_LOGS" && pwd)")
[ -n "${ORVO_SESSION_PNG:-}" ] && mkdir -p "$(dirname "$ORVO_SESSION_PNG")" &&
  callers+=("$(cd "$(dirname "$ORVO_SESSION_PNG")" && pwd)")
road_private_tmp "$repo" "$build_dir" "${callers[@]}"

cleanup() {
  local status=$?
  road_stop_all
  if [ -n "${ORVO_SESSION_LOGS:-}" ]; then
    mkdir -p "$ORVO_SESSION_LOGS"
    for folder in /opt/orvo/log/*/log/; do
      [ -d "$folder" ] || continue
      road_read_log "$folder" >"$ORVO_SESSION_LOGS/$(basename "$(dirname "$folder")").log" 2>&1 || true
    done
    # An earlier run's copies are replaced: copied onto them, these folders
    # would land inside them and leave the earlier run's files in their place.
    rm -rf "$ORVO_SESSION_LOGS/programs" "$ORVO_SESSION_LOGS/road"
    cp -r /opt/orvo/log "$ORVO_SESSION_LOGS/programs" 2>/dev/null || true
    cp -r "$work/logs" "$ORVO_SESSION_LOGS/road" 2>/dev/null || true
    cp "$work/backend/standin.log" "$work/backend/requests.log" "$ORVO_SESSION_LOGS/" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

road_log_key session-road
road_machine_folders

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
road_controlled_desktop 1920x1080
start xvfb98 Xvfb :98 -screen 0 1280x800x24 -nolisten tcp -noreset
wait_for 10 test -S /tmp/.X11-unix/X98

# ---- The buses: the system bus with logind's mock, the user's bus.
road_buses :99 "$work/xauth/Xauthority"

road_a11y_bus
road_pulseaudio

# ---- The relay, the backend stand-in and the service on its control socket.
road_relay
sms_code=246810
plugin_key=DemoPluginKey01234567890
road_backend --plugin-key "$plugin_key" --sms-code "$sms_code"
mkdir -p /var/lib/Hollin/orvo
road_backend_settings "plugin_signing_key=$plugin_key" >/var/lib/Hollin/orvo/install_config.ini
controller="$work/controller"
mkdir -p "$controller"
road_backend_settings "plugin_signing_key=$plugin_key" >"$controller/backend.ini"
chown -R "$uid:$gid" "$controller"
road_service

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
# A command line for the demo to run through the shell: the path quoted.
checks=$(printf %q "$here/session_checks.sh")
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

# A file shorter than the blocks under way has mostly landed whole when the
# pause takes hold, so its resume moves nothing: the demo must call that a
# failed upload, never a resumed one. (Where the pause still comes first, or
# the file finishes before it, the demo says so in its own words.)
head -c 20000000 /dev/urandom >"$controller/upload/short.bin"
chown "$uid:$gid" "$controller/upload/short.bin"
set +e
as_user env "${controller_env[@]}" /opt/orvo/bin/orvo --backend-settings "$controller/backend.ini" \
  --data-dir "$controller/cache" --sms-code "$sms_code" --render-display :98 --desktop-display :99 \
  --upload "$controller/upload/short.bin" --upload-to "$desk/inbox" >"$work/logs/short-upload.out" \
  2>"$work/logs/short-upload.err"
set -e
no_resume_of_nothing() { grep -q "^file_upload " "$1" && ! grep -q "^file_upload result=ok .* resumed_bytes=0 " "$1"; }
check upload_paused_at_end_refused no_resume_of_nothing "$work/logs/short-upload.out"
if [ -s "$png" ] && [ -n "${ORVO_SESSION_PNG:-}" ]; then
  mkdir -p "$(dirname "$ORVO_SESSION_PNG")"
  cp "$png" "$ORVO_SESSION_PNG"
  echo "picture=$ORVO_SESSION_PNG"
fi

road_result session_road "${ORVO_SESSION_LOGS:-}"
