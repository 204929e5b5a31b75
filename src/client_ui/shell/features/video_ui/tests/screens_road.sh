#!/usr/bin/env bash
# The session window's screens and keys on the whole road, as root:
#
#   screens_road.sh BUILD_DIR [--key-bench ROUNDS KEYS]
#
# The controlled desktop is Xorg's dummy driver on :99 (one 1920x1080
# monitor, an xterm holding the focus over a magenta root window), with the
# backend stand-in, the relay and orvo_service starting orvo_server as every
# whole-road script has them (tests/support/road.sh); orvo on :98 opens a
# session to this machine in its session window. Then a second monitor is
# switched on through RandR while the session runs. The checks: the
# add-screen button stays hidden (this server makes no virtual displays);
# the window gets a second screen tab; the first screen keeps streaming (a new root
# colour drawn on :99 shows in the render surface); a click on the second
# tab shows the second monitor (a yellow marker placed on it); that tab,
# dragged out of the title bar with the real pointer, becomes a window of
# its own showing the second monitor while the first window shows the
# first; dragged back by its title bar over the first window's tabs, it
# joins it again as a tab; closing the window ends the session, every
# render window released once. Prints "screens_road result=passed|failed"
# last.
# ORVO_SHOT_DIR=DIR keeps screenshots there, ORVO_SESSION_LOGS=DIR the logs.
#
# With --key-bench (a build with benchmarks), the keystroke benchmark runs
# instead of the monitor checks: ROUNDS rounds of KEYS keys ("a", then
# BackSpace) typed into the session window on :98, each timed until XDamage
# sees :99 change; beside it, in the same run and on the same desktop, the
# headless controller (orvo_session_bench, installed as the client) pressing
# the same keys through its presenter (40 a round). The session window gets
# its keys twice a round: faked in-process through XTest, which costs as
# little as the headless controller's call into its presenter, and with
# xdotool, a process per key. xdotool's own cost (its start until the
# press) is measured alone in the same rounds with the same settle: xdotool
# typing straight into :99 less XTest doing the same in-process. XTest's
# keys carry the X server of :98 too: the time from the fake press until
# that server hands the press out to its clients, which every key a user
# types into a window pays before the window sees it and the headless
# controller's key, handed straight to its presenter, never pays. The key
# tool times that part on every XTest key (an XI2 raw press on :98). Each
# side's figures are the medians over the rounds of each round's mean,
# median and 90th percentile per key. Three pairs compare the per-key
# medians: xdotool with its own cost subtracted; XTest as it is, the X
# server's part included; then, last, XTest less the X server's part.
set -euo pipefail

build_dir=$(cd "${1:?usage: screens_road.sh BUILD_DIR [--key-bench ROUNDS KEYS]}" && pwd)
key_bench=0
if [ "${2:-}" = --key-bench ]; then
  key_bench=1 bench_rounds=${3:-5} bench_keys=${4:-40}
fi
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../../../.." && pwd)
# shellcheck source=../../../../../../tests/support/road.sh
source "$repo/tests/support/road.sh"
road_enter screens_road ORVO_SCREENS_ROAD_NAMESPACE "$0" "$@"
road_user
shots=${ORVO_SHOT_DIR:-}
logs=${ORVO_SESSION_LOGS:-}
[ -n "$shots" ] && mkdir -p "$shots" && shots=$(cd "$shots" && pwd)
[ -n "$logs" ] && mkdir -p "$logs" && logs=$(cd "$logs" && pwd)
road_private_tmp "$repo" "$build_dir" "$shots" "$logs"

# A step of the start that fails ends the script through set -e: say which.
failed_step=""
set -E
trap '[ -n "$failed_step" ] || failed_step="${FUNCNAME[0]:-main} line $LINENO: $BASH_COMMAND"' ERR
cleanup() {
  local status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -n "$failed_step" ]; then
    echo "screens_road result=failed step=\"$failed_step\" logs=${logs:-unset}"
  fi
  road_stop_all
  if [ -n "$logs" ]; then
    rm -rf "$logs/road" "$logs/programs"
    cp -r "$work/logs" "$logs/road" 2>/dev/null || true
    for folder in "$work"/client-logs/*/log/ /opt/orvo/log/*/log/; do
      [ -d "$folder" ] || continue
      road_read_log "$folder" >"$logs/$(basename "$(dirname "$folder")").log" 2>&1 || true
    done
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

key_tool="$build_dir/src/client_ui/shell/features/video_ui/orvo_video_ui_key_bench"
headless="$build_dir/src/client_core/session_demo/orvo_session_bench"
if [ $key_bench = 1 ] && { [ ! -x "$key_tool" ] || [ ! -x "$headless" ]; }; then
  echo "screens_road result=skipped reason=not_built_with_benchmarks"
  exit 77
fi

road_machine_folders
road_log_key screens-road
mkdir -p /opt/orvo/bin
for program in orvo_service orvo_server orvo_healthd orvo; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done
road_controlled_desktop 1920x1080 xorg
road_buses :99 "$work/xauth/Xauthority"
road_a11y_bus
road_pulseaudio
road_relay
sms_code=246810
road_backend --sms-code "$sms_code"
mkdir -p /var/lib/Hollin/orvo
road_backend_settings >/var/lib/Hollin/orvo/install_config.ini
chmod 0644 /var/lib/Hollin/orvo/install_config.ini
road_service

on98() { DISPLAY=:98 "$@"; }
on99() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" "$@"; }
start xvfb98 Xvfb :98 -screen 0 1600x900x24 -nolisten tcp -noreset
wait_for 10 test -S /tmp/.X11-unix/X98
controller="$work/controller"
install -d -m 0700 -o "$uid" -g "$gid" "$controller" "$controller/data" "$work/client-logs"
start openbox98 as_user env DISPLAY=:98 HOME="$controller" openbox

# ---- With --key-bench: the headless controller's rounds come first, as the
# desktop's only client; the session window's after it.
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
headless_rounds=()
if [ $key_bench = 1 ]; then
  road_backend_settings >"$controller/backend.ini"
  chown "$uid:$gid" "$controller/backend.ini"
  install -m 0755 "$headless" /opt/orvo/bin/orvo
  as_user env HOME="$controller" XDG_DATA_HOME="$controller/data" XDG_RUNTIME_DIR="/run/user/$uid" \
    DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:98 /opt/orvo/bin/orvo --backend-settings "$controller/backend.ini" \
    --data-dir "$controller/headless" --sms-code "$sms_code" --render-display :98 --desktop-display :99 \
    --benchmark_filter='^BM_KeyThroughSession/' --benchmark_repetitions="$bench_rounds" \
    --benchmark_out="$controller/headless.json" --benchmark_out_format=json \
    >"$work/logs/headless.txt" 2>"$work/logs/headless.err" || true
  # The benchmark runs as the desktop's user: its JSON goes to the user's
  # folder. One line per repetition: mean, median and 90th percentile, ms.
  cp "$controller/headless.json" "$work/logs/" 2>/dev/null || true
  mapfile -t headless_rounds < <(python3 -c '
import json, sys
for run in json.load(open(sys.argv[1])).get("benchmarks", []):
    if run.get("run_type") == "iteration" and not run.get("error_occurred"):
        print("%.3f %.3f %.3f" % (run["real_time"], run["p50_ms"], run["p90_ms"]))
'  "$controller/headless.json" 2>/dev/null)
  for i in "${!headless_rounds[@]}"; do
    read -r mean p50 p90 <<<"${headless_rounds[$i]}"
    echo "key_bench side=headless round=$((i + 1)) mean_ms=$mean median_ms=$p50 p90_ms=$p90"
  done
  install -m 0755 "$build_dir/bin/orvo" /opt/orvo/bin/orvo
  # The headless controller's connection is gone before the next one.
  sleep 2
fi

user_env=(HOME="$controller" XDG_DATA_HOME="$controller/data" XDG_RUNTIME_DIR="/run/user/$uid"
  DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:98 NO_AT_BRIDGE=1 ZRB_LOG_ROOT="$work/client-logs"
  ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=screens-road ZODIZAZUVOV_LOG_STDERR=1
  ORVO_TEST_SESSION_DEVICE=self)
start orvo as_user env "${user_env[@]}" /opt/orvo/bin/orvo
orvo_pid=${pids[-1]}

shot() { [ -n "$shots" ] && on98 import -window root "$shots/screens_$1.png" 2>/dev/null || true; }
session_window() { on98 xdotool search --onlyvisible --name '^orvo-desk$' 2>/dev/null | head -1; }
colour_at() {  # x y -> RRGGBB of the client display
  on98 import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' |
    head -1 | tr a-f A-F
}
client_logged() {  # text: read whole first (pipefail)
  road_read_log "$work/client-logs/client/log" >"$work/client-log.txt" || true
  grep -q -- "$1" "$work/client-log.txt"
}

if ! wait_for 120 road_find_window :98 orvo-desk 400; then
  echo "screens_road result=failed reason=no_window logs=${logs:-unset}"
  exit 1
fi
window=$road_window
# The middle of the render surface, below the 40-pixel title bar.
cx=$((wx + ww / 2))
cy=$((wy + 40 + (wh - 40) / 2))
shows_at_middle() { [ "$(colour_at "$cx" "$cy")" = "$1" ]; }
check remote_picture wait_for 60 shows_at_middle FF00FF
shot connected

# This server makes no virtual displays: its screen list leaves the
# add-screen button after the tabs hidden.
add_button_hidden() { client_logged "screen_add_button visible=0" && ! client_logged "screen_add_button visible=1"; }
check add_button_hidden wait_for 30 add_button_hidden

# ---- The keystroke benchmark.
if [ $key_bench = 1 ]; then
  on98 xdotool windowactivate --sync "$window" 2>/dev/null || true
  on98 xdotool mousemove "$cx" "$cy"
  # Per round: the session window's keys (XTest, then xdotool), then
  # xdotool's own cost beside it (xdotool, then XTest, typing straight into
  # :99), so that load on the machine weighs on both alike.
  xtest_rounds=() xdotool_rounds=() xdotool_alone_rounds=() xtest_alone_rounds=()
  for round in $(seq "$bench_rounds"); do
    for run in "xtest :98 session_window" "xdotool :98 session_window" "xdotool :99 alone" "xtest :99 alone"; do
      read -r inject typed side <<<"$run"
      figures=$(on98 env XAUTHORITY="$work/xauth/Xauthority" "$key_tool" --inject "$inject" "$typed" :99 \
        "$bench_keys" 2>>"$work/logs/key_tool.err") || figures=
      [ -n "$figures" ] || { echo "key_bench side=$side inject=$inject round=$round result=failed"; continue; }
      case "$inject $side" in
        "xtest session_window") xtest_rounds+=("$figures") ;;
        "xdotool session_window") xdotool_rounds+=("$figures") ;;
        "xdotool alone") xdotool_alone_rounds+=("$figures") ;;
        *) xtest_alone_rounds+=("$figures") ;;
      esac
      read -r mean p50 p90 server <<<"$figures"
      echo "key_bench side=$side inject=$inject round=$round mean_ms=$mean median_ms=$p50 p90_ms=$p90" \
        "${server:+x_server_median_ms=$server}"
    done
  done
  if [ ${#xtest_rounds[@]} = 0 ] || [ ${#xdotool_rounds[@]} = 0 ] || [ ${#headless_rounds[@]} = 0 ] ||
    [ ${#xdotool_alone_rounds[@]} = 0 ] || [ ${#xtest_alone_rounds[@]} = 0 ]; then
    echo "screens_road result=failed reason=key_bench_incomplete logs=${logs:-unset}"
    exit 1
  fi
  # Column N (1 mean, 2 median, 3 p90) of every round, their median.
  column_median() { local n=$1; shift; median $(printf '%s\n' "$@" | awk -v n="$n" '{ print $n }'); }
  summary() {  # SIDE ROUNDS...
    local side=$1
    shift
    echo "key_bench side=$side mean_ms=$(column_median 1 "$@") median_ms=$(column_median 2 "$@")" \
      "p90_ms=$(column_median 3 "$@")"
  }
  summary session_window_xtest "${xtest_rounds[@]}"
  summary session_window_xdotool "${xdotool_rounds[@]}"
  summary headless "${headless_rounds[@]}"
  summary xdotool_alone_on_99 "${xdotool_alone_rounds[@]}"
  summary xtest_alone_on_99 "${xtest_alone_rounds[@]}"
  peer=$(column_median 2 "${headless_rounds[@]}")
  xdotool_cost=$(awk -v d="$(column_median 2 "${xdotool_alone_rounds[@]}")" \
    -v x="$(column_median 2 "${xtest_alone_rounds[@]}")" 'BEGIN { printf "%.3f", d - x }')
  ours_xdotool=$(awk -v o="$(column_median 2 "${xdotool_rounds[@]}")" -v c="$xdotool_cost" \
    'BEGIN { printf "%.3f", o - c }')
  ours_with_x_server=$(column_median 2 "${xtest_rounds[@]}")
  x_server=$(column_median 4 "${xtest_rounds[@]}")
  ours=$(awk -v o="$ours_with_x_server" -v x="$x_server" 'BEGIN { printf "%.3f", o - x }')
  ratio() { awk -v o="$1" -v p="$2" 'BEGIN { printf "%.2f", o / p }'; }
  rounds_text="per-key medians, the median of ${bench_rounds} rounds of ${bench_keys} keys (headless: 40)"
  echo "pair KeyToRemoteChangeXdotool  ours=${ours_xdotool} ms  peer=${peer} ms  ratio=$(ratio "$ours_xdotool" "$peer")" \
    " goal: <= 1.5  ours: xdotool key into the session window on :98, less xdotool's own ${xdotool_cost} ms" \
    "(xdotool key straight into :99 less XTest there, same settle)  peer: the headless controller (orvo_session_bench)" \
    "pressing the key through its presenter; $rounds_text"
  echo "pair KeyToRemoteChangeWithXServer  ours=${ours_with_x_server} ms  peer=${peer} ms" \
    " ratio=$(ratio "$ours_with_x_server" "$peer")  ours: XTest key press and release in-process on :98 into the" \
    "session window, the X server's ${x_server} ms included  peer: the headless controller (orvo_session_bench)" \
    "pressing the key through its presenter; $rounds_text"
  echo "pair KeyToRemoteChange  ours=${ours} ms  peer=${peer} ms  ratio=$(ratio "$ours" "$peer")  goal: <= 1.3" \
    " ours: XTest key press and release in-process on :98 into the session window, less the ${x_server} ms until" \
    ":98's X server handed the press out  peer: the headless controller (orvo_session_bench) pressing the key" \
    "through its presenter; $rounds_text"
  exit 0
fi

# ---- A second monitor switched on right of the first while the session
# runs, with a yellow marker on it.
second_x=1920
on99 xrandr --addmode DUMMY1 1280x1024
on99 xrandr --output DUMMY1 --mode 1280x1024 --right-of DUMMY0
echo "screens_road monitors=$(on99 xrandr --listmonitors | head -1)"
start yellow_marker as_user env DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" /usr/bin/python3 \
  "$here/content_marker_window.py" "$((second_x + 200))" 200 400 300 ffff00
wait_for 30 grep -q marker_shown "$work/logs/yellow_marker.log"
check second_tab wait_for 60 client_logged "screen_tabs result=updated count=2"
shot second_tab

# The first screen goes on streaming: a new root colour on :99 shows.
on99 xsetroot -solid '#00ffff'
check first_screen_streams wait_for 30 shows_at_middle 00FFFF

# The second tab stands right of the first in the title bar's tab strip.
# The current tab is drawn white there: the second tab begins just right of
# where the white ends (the white stops 12 pixels inside a tab, and a tab
# takes clicks from 12 pixels inside it).
yellow_in() {  # x y w h of a window: the yellow marker shows in its render surface
  local file="$work/surface.png" box
  on98 import -window root "$file" 2>/dev/null || return 1
  box=$(convert "$file" -crop "${3}x$(($4 - 40))+$1+$(($2 + 40))" +repage -fuzz 5% -fill black +opaque '#ffff00' \
    -format '%@' info: 2>/dev/null)
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+ ]] && [ "${BASH_REMATCH[1]}" -gt 20 ] && [ "${BASH_REMATCH[2]}" -gt 20 ]
}
yellow_in_surface() { yellow_in "$wx" "$wy" "$ww" "$wh"; }
current_tab_start= current_tab_end=
current_tab_found() {  # sets current_tab_start and _end: the longest white run in the tab strip's top rows
  read -r current_tab_start current_tab_end < <(on98 import -window root -crop "${ww}x10+$wx+$((wy + 5))" +repage -depth 8 txt:- 2>/dev/null | awk '
    NR > 1 {
      split($1, p, "[,:]"); x = p[1] + 0; y = p[2] + 0
      if ($0 ~ /#FFFFFF/ && run[y] > 0 && x == last[y] + 1) run[y]++
      else if ($0 ~ /#FFFFFF/) run[y] = 1
      else run[y] = 0
      last[y] = x
      if (run[y] > best) { best = run[y]; end = x }
    }
    END { if (best >= 40) print end - best + 1, end }') || true
  [ -n "$current_tab_end" ]
}
# A click on the second tab is seen in the client's log as the second
# screen's render starting; only then is the picture awaited, as long as a
# loaded machine needs.
tab_switches() {
  road_read_log "$work/client-logs/client/log" 2>/dev/null | grep -c "video_render_start stage=begin screen_id=2" || true
}
switched_since() { [ "$(tab_switches)" -gt "$1" ]; }
second_tab_clicked() {
  local before
  wait_for 30 current_tab_found || { echo "screens_road step=second_tab reason=current_tab_not_found"; return 1; }
  before=$(tab_switches)
  on98 xdotool mousemove "$((wx + current_tab_end + 40))" "$((wy + 20))" sleep 0.3 click 1
  wait_for 60 switched_since "$before" && wait_for 30 yellow_in_surface
}
check second_screen_shown second_tab_clicked
shot second_screen

# ---- The second screen's tab torn off into a window of its own and
# merged back. The session window is made smaller first, so that the two
# windows stand side by side on :98 and each one's picture can be looked at.
geometry_of() {  # window id -> "x y w h"
  on98 xdotool getwindowgeometry "$1" 2>/dev/null | awk '
    /Position/ { split($2, p, ","); x = p[1]; y = p[2] }
    /Geometry/ { split($2, s, "x"); print x, y, s[1], s[2] }'
}
placed_at() { [ "$(geometry_of "$1")" = "$2 $3 $4 $5" ]; }
place() { on98 xdotool windowsize "$1" "$4" "$5" windowmove "$1" "$2" "$3"; }
placed() {  # id x y w h: asked of the window manager until it is so
  local _
  for _ in 1 2 3; do
    place "$@"
    wait_for 10 placed_at "$@" && return 0
  done
  return 1
}
session_windows() { on98 xdotool search --onlyvisible --name '^orvo-desk$' 2>/dev/null || true; }
torn_off=
torn_off_found() {
  local id
  for id in $(session_windows); do
    if [ "$id" != "$window" ]; then torn_off=$id && return 0; fi
  done
  return 1
}
render_inits() { grep -c "linux_window_init code=0" "$work/logs/orvo.log" || true; }
drag_steps() {  # from-x from-y to-x to-y: the pointer there in eight steps
  local step
  for step in 1 2 3 4 5 6 7 8; do
    on98 xdotool mousemove "$(($1 + ($3 - $1) * step / 8))" "$(($2 + ($4 - $2) * step / 8))"
  done
}

check session_window_placed placed "$window" 0 0 780 500
read -r wx wy ww wh <<<"$(geometry_of "$window")"
cx=$((wx + ww / 2)) cy=$((wy + 40 + (wh - 40) / 2))
inits_before_tear_off=$(render_inits)
wait_for 30 current_tab_found
echo "screens_road tear_off window=$wx,$wy,${ww}x$wh second_tab_end=$current_tab_end"
# The second tab is the current one: pressed inside its white shape and
# let go over the picture, below the title bar.
tab_x=$((wx + current_tab_end - 30))
on98 xdotool mousemove "$tab_x" "$((wy + 25))" mousedown 1
drag_steps "$tab_x" "$((wy + 25))" "$((tab_x + 150))" "$((wy + 300))"
on98 xdotool mouseup 1
check torn_off_window wait_for 30 torn_off_found
echo "screens_road torn_off=$torn_off geometry=$(geometry_of "$torn_off")"
shot torn_off_dropped
check torn_off_placed placed "$torn_off" 800 380 780 500
read -r tx ty tw th <<<"$(geometry_of "$torn_off")"
shot torn_off
[ -n "$shots" ] && on98 import -window "$torn_off" "$shots/screens_torn_off_window.png" 2>/dev/null || true
check torn_off_shows_second_screen wait_for 30 yellow_in "$tx" "$ty" "$tw" "$th"
check first_window_shows_first_screen wait_for 30 shows_at_middle 00FFFF
no_yellow_in() { ! yellow_in "$@"; }
check first_window_without_marker no_yellow_in "$wx" "$wy" "$ww" "$wh"
echo "screens_road render_inits before=$inits_before_tear_off after=$(render_inits)"

# Back: the torn-off window dragged by its title bar (the window manager
# moves it) until the pointer stands over the first window's tab; there it
# joins that window as a tab while the button is still held.
wait_for 30 current_tab_found
join_x=$((wx + current_tab_end - 60)) join_y=$((wy + 20))
grip_x=$((tx + tw / 2)) grip_y=$((ty + 20))
on98 xdotool mousemove "$grip_x" "$grip_y" mousedown 1
moving() { [ "$(geometry_of "$torn_off" | cut -d' ' -f1)" != "$tx" ]; }
nudge=0
window_follows() {  # the move starts with the first motion after the window manager took the pointer
  nudge=$((1 - nudge))
  on98 xdotool mousemove "$((grip_x - 10 - 10 * nudge))" "$((grip_y + 5))"
  wait_for 1 moving
}
check torn_off_moves wait_for 20 window_follows
drag_steps "$((grip_x - 20))" "$((grip_y + 5))" "$join_x" "$join_y"
single_window() { [ "$(session_windows | wc -l)" = 1 ]; }
check merged_into_one_window wait_for 30 single_window
on98 xdotool mouseup 1
check merge_logged wait_for 10 client_logged "video_window_drag result=merged"
shot merged
check merged_shows_second_screen wait_for 30 yellow_in_surface
# Both tabs are there: the first one, left of the current, shows screen 1.
check first_tab_after_merge wait_for 30 current_tab_found
on98 xdotool mousemove "$((wx + current_tab_start - 40))" "$((wy + 20))" click 1
check merged_first_tab_shows_first_screen wait_for 30 shows_at_middle 00FFFF
shot merged_first_tab

# Closing: the quit question, confirmed.
on98 xdotool mousemove "$((wx + ww - 20))" "$((wy + 20))" click 1
question_shown() { on98 xdotool search --onlyvisible --name '^VideoMessageFrame$' >/dev/null 2>&1; }
check quit_question wait_for 20 question_shown
frame=$(on98 xdotool search --onlyvisible --name '^VideoMessageFrame$' | head -1)
on98 xdotool windowactivate --sync "$frame" 2>/dev/null || true
on98 xdotool key Return
window_gone() { [ -z "$(session_window)" ]; }
check window_closed wait_for 30 window_gone
# Each render window the session made (the first window's and the torn-off
# one's) is released once.
render_windows() { grep -o "linux_window_$1 code=0 window=0x[0-9a-f]*" "$work/logs/orvo.log" | sed 's/.*window=//' | sort; }
each_released_once() { [ "$(render_windows init | wc -l)" = 2 ] && [ "$(render_windows init)" = "$(render_windows deinit)" ]; }
check one_deinit_per_render_window wait_for 20 each_released_once
echo "screens_road render_windows inits=$(render_windows init | tr '\n' ' ')deinits=$(render_windows deinit | tr '\n' ' ')"

kill -USR1 "$orvo_pid" 2>/dev/null || true
road_result screens_road "${logs:-}"
