# The steps every whole-road script shares (tests/session/session_road.sh,
# tests/client/client_road.sh, tests/package/package_test.sh, scripts/run):
# sourced, never run. A script calls, in this order:
#
#   road_enter NAME NAMESPACE_VARIABLE "$0" "$@"   # root, own namespaces
#   road_user                                      # $user $uid $gid $home, as_user
#   road_private_tmp DIR...                        # /tmp of its own, DIRs kept
#   road_machine_folders                           # tmpfs on /run, /var/lib/Hollin,
#                                                  # /dev/shm, /opt/orvo, root's
#                                                  # and the user's homes
#   road_log_key KEY_ID                            # readable encrypted logs
#   road_buses DISPLAY XAUTHORITY                  # system bus + logind mock,
#                                                  # user bus + service manager mock
#   road_relay; road_backend ARGS...               # engine relay, backend stand-in
#   road_backend_settings >FILE                    # where the programs find them
#   road_service                                   # orvo_service on its socket
#
# and defines its own cleanup, which calls road_stop_all first. Helpers:
# wait_for, check, start (remembers the pid), as_user; road_result ends the
# script. Everything it starts lives in the script's mount, network and
# process namespaces, so nothing is left when the script ends, and runs may
# go side by side.

road_support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
road_repo=$(cd "$road_support/../.." && pwd)
. "$road_support/kept_folders.sh"
pids=()
failures=0

# Skips without root; otherwise runs the script again as the first process
# of its own mount, network, process and host-name namespaces: the displays' abstract
# sockets, the loopback ports and the processes the programs look for are
# then this run's alone, and whatever is left when it ends goes with it.
# The namespaces die with this process, however it ends.
road_enter() {  # name namespace-variable script args...
  local name=$1
  shift
  if [ "$(id -u)" != 0 ]; then
    echo "$name result=skipped reason=needs_root"
    exit 77
  fi
  road_inside "$1" && return
  road_unshare_with_user "$name" orvoroad "$@"
}

# For a script that also runs without root: run by root, it goes on in
# namespaces of its own as road_enter's, with a test user PREFIX... of its
# own; run by another user, where it is (it can start no program as root).
road_enter_when_root() {  # name prefix namespace-variable script args...
  [ "$(id -u)" = 0 ] || return 0
  road_inside "$3" && return
  road_unshare_with_user "$@"
}

# Runs the script in its namespaces (road_unshare) with the run's test user
# ($ORVO_ROAD_USER, made here unless the caller names one), made before and
# removed after, out here: the user database is the machine's, and a test
# user's owner must be a process that every run and every sweep sees alive
# while the run goes. This shell is one; a pid inside the namespaces is not
# (each run's first process there is pid 1: another run would take the
# user for one whose test has ended, and remove it under this run).
road_unshare_with_user() {  # name prefix namespace-variable script args...
  local name=$1 prefix=$2 made= status=0
  shift 2
  if [ -z "${ORVO_ROAD_USER:-}" ]; then
    ORVO_ROAD_USER=$(bash "$road_support/test_users.sh" create "$prefix" $$) ||
      { echo "$name result=failed reason=no_test_user"; exit 1; }
    export ORVO_ROAD_USER
    made=$ORVO_ROAD_USER
  fi
  road_unshare "$@" || status=$?
  [ -z "$made" ] || bash "$road_support/test_users.sh" remove "$made" || status=1
  exit "$status"
}

# True (and the namespace's loopback up) when the script already runs in
# the namespaces road_unshare made for it.
road_inside() {  # namespace-variable
  [ -n "${!1:-}" ] || return 1
  ip link set lo up
  # The caller's runtime folder lies in the /run this machine replaces.
  unset XDG_RUNTIME_DIR
}
road_unshare() {  # namespace-variable script args...
  local variable=$1
  shift
  env "$variable=1" setpriv --pdeathsig KILL \
    unshare -m -n -p -u --fork --kill-child=TERM --mount-proc --propagation private "$@"
}

road_user() {
  user=${ORVO_ROAD_USER:?"road_user runs inside road_enter, which makes the user"}
  uid=$(id -u "$user")
  gid=$(id -g "$user")
  home=$(getent passwd "$user" | cut -d: -f6)
}
as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"; }

# A /tmp of its own: the X servers' lock files and sockets and every file of
# the run go when the namespace goes. The checkout and each DIR (a build
# folder, a folder for the caller's logs) stay reachable at their places
# here and under every folder a later step of the road mounts over
# (road_kept_dirs). Sets $work.
road_private_tmp() {  # dir...
  road_fresh_tmp "$@"
  work=$(mktemp -d /tmp/orvo-road.XXXXXX)
  chmod 0755 "$work"
  mkdir -p "$work/logs"
}
road_kept_dirs=("$road_repo")
road_fresh_tmp() {  # dir...
  road_kept_dirs=("$road_repo" "$@")
  road_fresh_folder /tmp 1777
  mkdir -m 1777 /tmp/.X11-unix
  # An X server started by root compiles its keymap into /var/lib/xkb under
  # its display's number ("server-99.xkm"), reads it back and deletes it:
  # servers of the same number side by side would take each other's file
  # away, and the one left without dies ("Failed to compile keymap").
  if [ -d /var/lib/xkb ]; then road_fresh_folder /var/lib/xkb 0755; fi
}
# An empty tmpfs of MODE on FOLDER; the kept folders below it stay
# reachable (tests/support/kept_folders.sh).
road_fresh_folder() {  # folder mode
  mount_keeping "$1" -t tmpfs -o "mode=$2" tmpfs -- "${road_kept_dirs[@]}"
}

# Root's home folder, empty and of this machine alone: the root programs of
# the run (orvo_server and its helpers take it from the user database) keep
# their caches and settings there, so no run reads what another left. A
# kept folder below it (a checkout in root's home) stays reachable, also
# for the test user.
road_root_home() {
  local root_home
  root_home=$(getent passwd 0 | cut -d: -f6)
  [ -d "$root_home" ] && [ "$root_home" != / ] || return 0
  road_fresh_folder "$root_home" 0700
}

# The machine's folders of the installation, its shared memory, root's and
# the user's homes, as tmpfs of this run. A root server's shared memory has
# fixed names (its health record): on the machine's /dev/shm a run would
# write into the objects of a test or of another run.
road_machine_folders() {
  road_tmpfs /run /var/lib/Hollin /dev/shm /opt/orvo
  road_root_home
  road_private_home
}

# A tmpfs of this run on each FOLDER; /dev/shm open to every user, as on
# any machine. A FOLDER this machine lacks is made inside the run alone
# (make_missing_folder): none stays behind, empty, where an installation
# would be.
road_tmpfs() {  # folder...
  local folder mode
  for folder in "$@"; do
    mode=0755
    [ "$folder" = /dev/shm ] && mode=1777
    [ -d "$folder" ] || make_missing_folder "$folder" "${road_kept_dirs[@]}" || return 1
    road_fresh_folder "$folder" "$mode"
  done
}

# The test user's home, empty. A test user has none on the machine: the
# folder above where it would be (/home) is then replaced, every other
# user's home hidden but for a kept folder there (a checkout in a home).
road_private_home() {
  if [ -d "$home" ]; then
    road_fresh_folder "$home" 0755
  elif [ "$(dirname "$home")" != / ]; then
    mkdir -p "$(dirname "$home")"
    road_fresh_folder "$(dirname "$home")" 0755
    mkdir "$home"
  fi
  [ -d "$home" ] && chown "$uid:$gid" "$home"
}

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

# The programs' logs are encrypted: with a key of this run, they can be read
# (road_read_log).
road_log_key() {  # key-id
  openssl genrsa -out "$work/log-key.pem" 2048 2>/dev/null
  openssl rsa -in "$work/log-key.pem" -pubout -out "$work/log-key.pub" 2>/dev/null
  chmod 0644 "$work/log-key.pub"
  export ZRB_LOG_PUBLIC_KEY_FILE="$work/log-key.pub" ZRB_LOG_KEY_ID=$1
}
road_read_log() { "$road_repo/scripts/read-log" --key "$work/log-key.pem" "$@" 2>/dev/null; }
# Whether a program's log (a file or folder) holds TEXT. The log is read
# whole first: a grep that stops at its first match would otherwise end the
# reader early, which pipefail counts as a failure.
road_log_has() {  # log text
  local text
  text=$(road_read_log "$1") || true
  grep -qF -- "$2" <<<"$text"
}
# The point "X Y" that the last line of a program's log holding TEXT gives
# as KEY=X,Y (nothing when no such line gives one).
road_logged_point() {  # log text key
  local text
  text=$(road_read_log "$1") || true
  grep -F -- "$2" <<<"$text" | sed -n "s/.* $3=\([0-9-]*\),\([0-9-]*\).*/\1 \2/p" | tail -n 1
}

# The one visible window whose name is NAME and whose class (WM_CLASS) is
# CLASS, both exactly, through the xdotool command given (its display set).
# A window of another program, a nameless one or one without a class never
# counts, and two that match are no answer either: the search is made again
# until exactly one matches ($road_window_seconds s at most). xdotool also
# fails its whole search when a window goes away while it walks the tree, as
# windows do at start-up.
road_window_seconds=10
road_window() {  # name class xdotool-command...
  local name=$1 class found deadline=$((SECONDS + road_window_seconds))
  class=$(road_regex_literal "$2")
  shift 2
  until found=$(road_windows_named "$name" "^$class\$" "$@") && [ -n "$found" ] && [ "$(wc -l <<<"$found")" = 1 ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
  echo "$found"
}
# Those of road_windows_of named NAME exactly (xdotool matches names
# without regard to case).
road_windows_named() {  # name class-regex xdotool-command...
  local id
  for id in $(road_windows_of "^$(road_regex_literal "$1")\$" "$2" "${@:3}"); do
    if [ "$("${@:3}" getwindowname "$id" 2>/dev/null)" = "$1" ]; then echo "$id"; fi
  done
}
# The visible windows whose name matches NAME_REGEX and whose class matches
# CLASS_REGEX (xdotool's search takes one pattern: two searches, the ids in
# both); fails when there is none.
road_windows_of() {  # name-regex class-regex xdotool-command...
  local named classed
  named=$("${@:3}" search --onlyvisible --name "$1" 2>/dev/null) || return 1
  classed=$("${@:3}" search --onlyvisible --class "$2" 2>/dev/null) || return 1
  grep -Fx -- "$classed" <<<"$named"
}
# TEXT with every character that means something in an extended regular
# expression escaped.
road_regex_literal() { sed 's/[][\\.^$*+?(){}|]/\\&/g' <<<"$1"; }

# The socket of the GUI client's endpoint (the one-line requests: ping,
# cmd:..., a second start's hand-over) for the user UID below RUNTIME_DIR,
# as the local-socket layer names it: the folder of the uid, and in it
# "orvo-" with the 16 hex digits of the 64-bit FNV-1a of the endpoint's name.
# The folder holds the sockets of other endpoints beside it.
road_client_endpoint_name=pn-cjsli-953X4383-0446-36IV-IM9F-3664J86X514A
road_client_endpoint() {  # runtime-dir uid
  echo "$1/orvo-utils-local-socket-$2/orvo-$(road_fnv1a64 "$road_client_endpoint_name").sock"
}
road_fnv1a64() {  # text
  local LC_ALL=C text=$1 i byte hash=-3750763034362895579 # 14695981039346656037 as a signed 64-bit value
  for ((i = 0; i < ${#text}; i++)); do
    printf -v byte %d "'${text:i:1}"
    hash=$(((hash ^ (byte & 255)) * 1099511628211))
  done
  printf %016x "$hash"
}

# Prints WxH+X+Y, relative to the crop, of the pixels of one colour within
# a part of a screenshot; fails when the colour is not there. Everything
# else is painted black and framed in black first: ImageMagick measures its
# bounding box against the colours of the picture's corners, so a corner of
# the colour itself (a picture filling its window to the edge) would make
# it stop at the first other colour inside.
road_colour_box() {  # png WxH+X+Y colour
  local box
  box=$(convert "$1" -crop "$2" +repage -fill black +opaque "$3" -bordercolor black -border 1 \
    -format '%@' info: 2>/dev/null) || return 1
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] || return 1
  echo "${BASH_REMATCH[1]}x${BASH_REMATCH[2]}+$((BASH_REMATCH[3] - 1))+$((BASH_REMATCH[4] - 1))"
}

# Whether a stream socket bound to PATH listens (/proc/net/unix of this
# network namespace, whose flags column says 00010000 for a listener; a
# path as its binder gave it, so inside a chroot the path within it), and,
# with PID, whether it is one of that process's descriptors: machines of a
# road that share a network namespace each bind the same path. Its file
# appears at bind(), before listen(): a connect in between is refused, so
# waits for a server's socket wait on this.
unix_socket_listens() {  # path [pid]
  local inodes=
  if [ -n "${2:-}" ]; then
    inodes=$(ls -l "/proc/$2/fd" 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' ' ')
    [ -n "$inodes" ] || return 1
  fi
  awk -v path="$1" -v inodes=" $inodes " 'NR > 1 && $8 == path && $4 == "00010000" &&
    (inodes == "  " || index(inodes, " " $7 " ")) { found = 1 } END { exit !found }' /proc/net/unix
}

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

# The script's last line: "NAME result=passed", or "NAME result=failed"
# with the count of failed checks and where the logs are, and status 1.
# A run with the backend stand-in fails too when the programs called a
# route the stand-in does not know.
road_result() {  # name [logs]
  [ -z "${backend_port:-}" ] || check backend_routes_known road_backend_routes_known
  if [ "$failures" = 0 ]; then
    echo "$1 result=passed"
  else
    echo "$1 result=failed failures=$failures logs=${2:-unset}"
    exit 1
  fi
}

# Starts a program in the background, its output in $work/logs/LOG.log
# (with $road_log_prefix before LOG when set), and remembers its pid
# ("as_user ..." becomes setpriv itself, which turns into the program: the
# pid is its own).
start() {
  local log=$1
  shift
  if [ "$1" = as_user ]; then
    shift
    set -- setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"
  fi
  "$@" >"$work/logs/${road_log_prefix:-}$log.log" 2>&1 &
  pids+=($!)
}

# Every process still in this run's network namespace was started by the
# run (a forked xclip, a server's helper): ends them.
road_stop_leftovers() {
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

# Stops what start() started, newest first, then the buses and the rest.
# Every step runs: a process that ended meanwhile must not cut it short.
road_stop_all() {
  local i pid
  set +e
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$pid" 2>/dev/null; then
      echo "road stop=forced pid=$pid program=$(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null | cut -c1-80)" >>"$work/logs/stop.log"
      disown "$pid" 2>/dev/null
      kill -9 "$pid" 2>/dev/null
    fi
  done
  [ -f "$work/dbus.pids" ] && xargs -r kill <"$work/dbus.pids" 2>/dev/null || true
  road_stop_leftovers
}

road_bus_config() {  # type socket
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

has_name() {  # address name
  gdbus call --address "$1" --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$2" 2>/dev/null | grep -q true
}

# The system bus with logind's mock holding the user's active session on
# DISPLAY, and the user's bus with the service manager's environment. Sets
# DBUS_SYSTEM_BUS_ADDRESS (exported) and $user_bus.
road_buses() {  # display xauthority
  local display=$1 xauthority=$2
  mkdir -p /run/dbus "/run/user/$uid"
  chown "$uid:$gid" "/run/user/$uid"
  chmod 0700 "/run/user/$uid"
  road_bus_config system /run/dbus/system_bus_socket >"$work/system.conf"
  road_bus_config session "/run/user/$uid/bus" >"$work/session.conf"
  chmod 0644 "$work/system.conf" "$work/session.conf"
  dbus-daemon --config-file="$work/system.conf" --fork --print-pid=1 >>"$work/dbus.pids"
  as_user dbus-daemon --config-file="$work/session.conf" --fork --print-pid=1 >>"$work/dbus.pids"
  export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
  user_bus=unix:path=/run/user/$uid/bus

  start logind env DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" /usr/bin/python3 -m dbusmock --system --template logind
  wait_for 10 has_name "$DBUS_SYSTEM_BUS_ADDRESS" org.freedesktop.login1
  road_logind --object-path /org/freedesktop/login1 --method org.freedesktop.DBus.Mock.AddMethod \
    org.freedesktop.login1.Manager GetSessionByPID u o "ret = dbus.ObjectPath('/org/freedesktop/login1/session/c1')"
  road_logind --object-path /org/freedesktop/login1 --method org.freedesktop.DBus.Mock.AddSession c1 seat0 "$uid" "$user" true
  road_logind --object-path /org/freedesktop/login1/session/c1 --method org.freedesktop.DBus.Mock.UpdateProperties \
    org.freedesktop.login1.Session \
    "{'Type': <'x11'>, 'Display': <'$display'>, 'Leader': <uint32 $$>, 'TimestampMonotonic': <uint64 1111>}"

  start user_manager as_user env DBUS_SESSION_BUS_ADDRESS="$user_bus" /usr/bin/python3 -m dbusmock --session \
    org.freedesktop.systemd1 /org/freedesktop/systemd1 org.freedesktop.systemd1.Manager
  wait_for 10 has_name "$user_bus" org.freedesktop.systemd1
  gdbus call --address "$user_bus" --dest org.freedesktop.systemd1 --object-path /org/freedesktop/systemd1 \
    --method org.freedesktop.DBus.Mock.AddProperty org.freedesktop.systemd1.Manager Environment \
    "<['XDG_RUNTIME_DIR=/run/user/$uid', 'DISPLAY=$display', 'XAUTHORITY=$xauthority', 'DBUS_SESSION_BUS_ADDRESS=$user_bus', 'LANG=C.UTF-8']>" >/dev/null
}
road_logind() { gdbus call --system --dest org.freedesktop.login1 "$@" >/dev/null; }

# The engine's relay of $build_dir on a free loopback port. Sets $relay
# (address:port).
road_relay() {
  start relay "$build_dir/bin/zodizazuvov_relay" --listen 127.0.0.1:0 --port-file "$work/relay.port"
  wait_for 10 test -s "$work/relay.port"
  relay="127.0.0.1:$(cat "$work/relay.port")"
}

# The business backend stand-in with the given options (after the work
# folder, the signing key and the relay). Sets $backend_port.
road_signing_key=DemoSigningKey0123456789
road_backend() {  # standin-options...
  mkdir -p "$work/backend"
  start backend /usr/bin/python3 "$road_support/backend_standin.py" --workdir "$work/backend" \
    --signing-key "$road_signing_key" --relay "$relay" "$@"
  wait_for 30 test -s "$work/backend/port"
  backend_port=$(cat "$work/backend/port")
  chmod 0644 "$work/backend/cert.pem" "$work/backend/reply_pub.pem"
}

# No request reached the stand-in on a route it does not know; the ones that
# did are listed.
road_backend_routes_known() {
  [ -s "$work/backend/unknown_routes" ] || return 0
  sort "$work/backend/unknown_routes" | uniq -c | sed 's/^ */road unknown_route count=/'
  return 1
}

# The backend settings of the installation (install_config.ini) pointing at
# the stand-in; extra lines (a plugin key) follow.
road_backend_settings() {  # extra-lines...
  cat <<EOF
[Backend]
production_base_url=https://127.0.0.1:$backend_port
cdn_base_url=https://business.orvo.test:$backend_port
production_connect_ip=127.0.0.1
primary_connect_ip=127.0.0.1
cdn_connect_ip=127.0.0.1
test_connect_ip=127.0.0.1
lan_report_base_url=https://127.0.0.1:$backend_port
event_report_base_url=https://127.0.0.1:$backend_port
signing_key=$road_signing_key
reply_public_key_file=$work/backend/reply_pub.pem
ca_bundle=$work/backend/cert.pem
EOF
  local line
  for line in "$@"; do echo "$line"; done
}

# orvo_service of /opt/orvo/bin, activated on its control socket as systemd
# would, with the log key and the private system bus.
road_service() {
  start service systemd-socket-activate -E DBUS_SYSTEM_BUS_ADDRESS -E ZRB_LOG_PUBLIC_KEY_FILE -E ZRB_LOG_KEY_ID \
    -l /run/orvo-control.sock /opt/orvo/bin/orvo_service
  wait_for 10 unix_socket_listens /run/orvo-control.sock "${pids[-1]}"
  chmod 0666 /run/orvo-control.sock
}

# The controlled desktop on :99 at SIZE: openbox, the xterm "orvo-desk" at
# the top left holding the input focus, and the magenta root window as the
# marker a controller must see. The X authority belongs to the user, as a
# display manager leaves it ($work/xauth/Xauthority); $desk is the user's
# folder there. Fails (and so ends a script under set -e) when the terminal
# never gets the focus. With "xorg" the server is Xorg's dummy driver, whose
# outputs and modes RandR can change (SIZE must be one of its modes);
# otherwise Xvfb, whose one mode is fixed.
road_controlled_desktop() {  # size [xorg]
  mkdir -p "$work/xauth"
  chmod 0755 "$work/xauth"
  install -m 0600 -o "$uid" -g "$gid" /dev/null "$work/xauth/Xauthority"
  if [ "${2:-}" = xorg ]; then
    start xorg99 Xorg :99 -noreset -nolisten tcp -config "$road_support/xorg_dummy.conf" \
      -logfile "$work/logs/Xorg.99.log" -novtswitch -sharevts -auth "$work/xauth/Xauthority"
    wait_for 60 test -S /tmp/.X11-unix/X99 &&
      wait_for 30 sh -c "DISPLAY=:99 xrandr --output DUMMY0 --mode '$1' >/dev/null 2>&1" || {
      echo "road step=desktop result=failed reason=xorg_not_ready"
      return 1
    }
  else
    start xvfb99 Xvfb :99 -screen 0 "${1}x24" -nolisten tcp -noreset +extension RANDR -auth "$work/xauth/Xauthority"
    wait_for 10 test -S /tmp/.X11-unix/X99
  fi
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
  wait_for 60 road_activate_terminal || {
    echo "road step=desktop result=failed reason=terminal_not_focused"
    return 1
  }
}

# A visible top-level window of the client on DISPLAY titled NAME (exactly)
# and at least MIN_WIDTH wide: sets road_window and its X Y W H in wx wy ww
# wh. A window the toolkit maps again while it starts (a new X window, or one
# briefly unmapped) is found again by the next try: call it through wait_for.
road_find_window() {  # display name [min_width]
  local id geometry
  for id in $(road_windows_named "$2" '^orvo$' env DISPLAY="$1" xdotool); do
    geometry=$(DISPLAY=$1 xdotool getwindowgeometry "$id" 2>/dev/null | awk '
      /Position/ { split($2, p, ","); x = p[1]; y = p[2] }
      /Geometry/ { split($2, s, "x"); print x, y, s[1], s[2] }') || continue
    read -r wx wy ww wh <<<"$geometry"
    [ -n "${wh:-}" ] && [ "$ww" -ge "${3:-1}" ] || continue
    road_window=$id
    return 0
  done
  return 1
}

# Typed keys go to the terminal: it must hold the X input focus, with the
# window manager agreeing that it is the active window. A loaded openbox can
# take seconds to manage the window, ignoring activation requests until then
# (xdotool's --sync returns before it acts), so the request repeats until
# both show the terminal.
road_terminal_focused() {
  local windows active focus
  windows=$(DISPLAY=:99 xdotool search --name orvo-desk 2>/dev/null) || return 1
  active=$(DISPLAY=:99 xprop -root -notype _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# *\(0x[0-9a-fA-F]*\).*/\1/p')
  focus=$(DISPLAY=:99 xdotool getwindowfocus 2>/dev/null) || return 1
  [ -n "$active" ] && grep -qx "$((active))" <<<"$windows" && grep -qx "$focus" <<<"$windows"
}
road_activate_terminal() {
  road_terminal_focused && return 0
  DISPLAY=:99 xdotool search --name orvo-desk windowactivate >/dev/null 2>&1
  wait_for 2 road_terminal_focused
}

# The same for any top-level window ID on :99 (a client's window a road
# types into): repeats the activation until the window manager and the X
# server both show ID.
road_window_focused() {  # id
  local active focus
  active=$(DISPLAY=:99 xprop -root -notype _NET_ACTIVE_WINDOW 2>/dev/null | sed -n 's/.*# *\(0x[0-9a-fA-F]*\).*/\1/p')
  focus=$(DISPLAY=:99 xdotool getwindowfocus 2>/dev/null) || return 1
  [ -n "$active" ] && [ "$((active))" = "$1" ] && [ "$focus" = "$1" ]
}
road_activate_window() {  # id
  road_window_focused "$1" && return 0
  DISPLAY=:99 xdotool windowactivate "$1" >/dev/null 2>&1
  wait_for 2 road_window_focused "$1"
}

# A desktop session starts the accessibility bus and its registry at login;
# a GTK program (the visible terminal's emulator) joins them as it starts.
# Left to the first such program, their start falls inside the time a
# terminal window has to show, which a loaded machine can use up.
road_a11y_bus() {
  local a11y_bus
  a11y_bus=$(as_user gdbus call --address "$user_bus" --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\(.*\)',)\$/\1/p") || true
  [ -n "$a11y_bus" ] && as_user gdbus call --address "$a11y_bus" --dest org.a11y.atspi.Registry \
    --object-path /org/a11y/atspi/registry --method org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 || true
}

# The user's sound server with a null sink.
road_pulseaudio() {
  start pulseaudio as_user env XDG_RUNTIME_DIR="/run/user/$uid" HOME="$desk" pulseaudio --daemonize=no --system=false \
    --exit-idle-time=-1 --disallow-exit -n --load="module-null-sink sink_name=demo_sink" --load=module-native-protocol-unix
  wait_for 10 test -S "/run/user/$uid/pulse/native"
}
