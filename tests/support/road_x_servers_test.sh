#!/usr/bin/env bash
# X servers of roads that run side by side, as root:
#
#   tests/support/road_x_servers_test.sh
#
# Twelve runs at a time, each in mount, network and process namespaces of
# its own with the /tmp of road_fresh_tmp, start Xvfb on display :99 at the
# same moment, four times over; every server must come up and answer. A
# server that died says why in the line of its run. Prints
# "road_x_servers_test result=passed|failed" last.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/road.sh"
runs=12
rounds=4

# One run: its own /tmp, then the server once every run is waiting.
if [ "${1:-}" = --run ]; then
  work=$2 id=$3
  road_fresh_tmp "$work"
  touch "$work/waiting-$id"
  wait_for 60 test -e "$work/go"
  Xvfb :99 -screen 0 640x480x24 -nolisten tcp -noreset >"$work/xvfb-$id.log" 2>&1 &
  server=$!
  answers() { DISPLAY=:99 xdpyinfo >/dev/null 2>&1; }
  up_or_gone() { answers || ! kill -0 "$server" 2>/dev/null; }
  wait_for 60 up_or_gone || true
  if answers; then echo up >"$work/result-$id"; else echo "down: $(tr '\n' ' ' <"$work/xvfb-$id.log")" >"$work/result-$id"; fi
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "road_x_servers_test result=skipped reason=needs_root"
  exit 77
fi
work=$(mktemp -d /tmp/orvo-road-x.XXXXXX)
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT

all_waiting() { [ "$(find "$work" -maxdepth 1 -name 'waiting-*' | wc -l)" = "$runs" ]; }
all_up() {
  local id
  for ((id = 0; id < runs; id++)); do
    [ "$(cat "$work/result-$id")" = up ] || { echo "road_x_servers_test run=$id $(cat "$work/result-$id")"; return 1; }
  done
}
for ((round = 1; round <= rounds; round++)); do
  rm -f "$work"/go "$work"/waiting-* "$work"/result-* "$work"/xvfb-*.log
  pids=()
  for ((id = 0; id < runs; id++)); do
    setpriv --pdeathsig KILL unshare -m -n -p --fork --kill-child=TERM --mount-proc --propagation private \
      "$0" --run "$work" "$id" &
    pids+=($!)
  done
  wait_for 60 all_waiting
  touch "$work/go"
  for pid in "${pids[@]}"; do wait "$pid"; done
  pids=()
  check "round_${round}_servers_up" all_up
done
road_result road_x_servers_test
