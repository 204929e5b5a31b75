#!/usr/bin/env bash
# orvo against a scripted control socket, as root in private mount, network
# and process namespaces (tmpfs on /run and /tmp), the client as a test
# user on Xvfb:
#
#   tests/client/control_socket.sh BUILD_DIR
#
# Checks what the client asks of the service and that no answer, a wrong
# answer or a closed connection never stops it. Prints one line per check
# and "control_socket result=passed|failed" last.
set -euo pipefail

build_dir=$(cd "${1:?usage: control_socket.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/road.sh"
road_enter control_socket ORVO_CONTROL_NAMESPACE "$0" "$@"
road_user
road_fresh_tmp "$build_dir"
road_tmpfs /run
work=$(mktemp -d /tmp/orvo-control.XXXXXX)
chmod 0755 "$work"
mkdir "$work/logs"
cleanup() {
  local status=$?
  road_stop_all
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
Xvfb :97 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -S /tmp/.X11-unix/X97
install -d -m 0700 -o "$uid" -g "$gid" "$work/home" "$work/run"
client=(setpriv --reuid="$uid" --regid="$gid" --clear-groups env HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
  XDG_DATA_HOME="$work/home/data" DISPLAY=:97 NO_AT_BRIDGE=1 QT_QPA_PLATFORM=xcb "$build_dir/bin/orvo")
endpoint() { road_client_endpoint "$work/run" "$uid"; }
answers_ping() {
  [ -S "$(endpoint)" ] &&
    [ "$(setpriv --reuid="$uid" --regid="$gid" --clear-groups timeout 5 socat -t 3 - "UNIX-CONNECT:$(endpoint)" <<<ping 2>/dev/null)" = pong ]
}

# Runs one client against a stand-in answering MODE; leaves the requests in $work/MODE.requests.
run_mode() {
  local mode=$1
  : >"$work/$mode.requests"
  /usr/bin/python3 "$here/control_socket_standin.py" /run/orvo-control.sock "$work/$mode.requests" "$mode" &
  local standin=$!
  pids+=("$standin")
  wait_for 10 test -S /run/orvo-control.sock
  "${client[@]}" >"$work/$mode.client.log" 2>&1 &
  local orvo=$!
  pids+=("$orvo")
  # A silent service holds the start request for its whole budget (15 s).
  check "${mode}_serves" wait_for 40 answers_ping
  check "${mode}_running" kill -0 "$orvo"
  kill -USR1 "$orvo"
  wait_for 20 sh -c "! kill -0 $orvo 2>/dev/null"
  set +e
  wait "$orvo"
  local status=$?
  set -e
  check "${mode}_quit" [ $status = 0 ]
  # The stop request is the client's last act; the stand-in may record it a little later.
  [ "$mode" = close ] || wait_for 10 grep -qx 132 "$work/$mode.requests" || true
  kill "$standin" 2>/dev/null || true
  wait "$standin" 2>/dev/null || true
  rm -f /run/orvo-control.sock
}

run_mode ok
# The start request, the handshake, and the stop request on the way out
# (the server connection's own requests in between are not the shell's).
requested_in_order() {
  local asked
  asked=$(grep -vx 'SERVER_IPC.*' "$work/$1.requests")
  # The handshake goes out beside the start request, never holding the
  # client up: the two come in either order, the stop request last.
  [ "$(head -n 2 <<<"$asked" | sort | tr '\n' ' ')" = "133 ENSURE " ] && [ "$(tail -n +3 <<<"$asked")" = 132 ] && return 0
  echo "requests of $1:" $(cat "$work/$1.requests") >&2
  return 1
}
check ok_requests requested_in_order ok
run_mode other
check other_requests requested_in_order other
run_mode close
run_mode silent

# An internal deep link ends the start with 1 before the service is asked.
: >"$work/link.requests"
/usr/bin/python3 "$here/control_socket_standin.py" /run/orvo-control.sock "$work/link.requests" ok &
pids+=($!)
wait_for 10 test -S /run/orvo-control.sock
set +e
timeout 20 "${client[@]}" "zoremote://internal/close" >/dev/null 2>&1
link_status=$?
set -e
check internal_link_exit [ $link_status = 1 ]
check internal_link_no_request [ ! -s "$work/link.requests" ]

if [ $failures = 0 ]; then
  echo "control_socket result=passed"
else
  echo "control_socket result=failed failures=$failures"
  exit 1
fi
