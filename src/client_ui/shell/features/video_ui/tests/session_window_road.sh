#!/usr/bin/env bash
# A real session in the GUI client's session window, as root:
#
#   session_window_road.sh BUILD_DIR [--idle-bench SECONDS ROUNDS]
#
# The controlled desktop (:99, an xterm holding the focus over a magenta
# root window), the backend stand-in, the relay and
# orvo_service with orvo_server, as every whole-road script starts them
# (tests/support/road.sh); then orvo on a display of its own (:98), with
# this machine registered as its device, opens a session to it in its
# session window. The checks: the remote desktop's marker colour inside the
# render surface, the pointer, clicks and typed keys arriving on :99, Caps
# Lock following, keys typed after a layout change on :98 arriving as the
# new keymap names them, lock keys handled late carrying the state each
# left, the session window's cursor taking the shapes :99 shows (scaled as
# the picture is); full screen from the session menu with :99's
# marker at its scaled place and back through the floating ball's menu;
# original size from the Window sub-menu showing :99 one to one, and fitting
# again; in view-only mode (Alt+Shift+V) at original size a wheel notch
# cropping the picture 120 logical pixels down and Ctrl with the wheel
# zooming it around the pointer; the statistics panel opening from the
# title's signal icon over the engine's figures; the controller's
# resolution chosen in the menu taking hold on :99 (RandR of Xorg's dummy
# driver) and restored at the end; no privacy icon in the title (the Linux
# server has no private screen) while the Security sub-menu's first entry
# switches the lock after the session on, which orvo_server stores; and the
# close button ending the session on both sides with one release of the
# render window. Prints
# "session_window_road result=passed|failed" last. ORVO_SHOT_DIR=DIR keeps
# screenshots there, ORVO_SESSION_LOGS=DIR the logs.
#
# With --idle-bench, once the still remote desktop shows, the processor
# time of orvo, of an idle xterm and of a bare Xlib window that the engine
# stand-in paints the same still :99 into (a controlled and a controller
# zodizazuvov_peer through the same relay) is read over SECONDS, ROUNDS
# times, as "idle_cpu round=N side=... percent=..." lines; then the road
# ends (content_idle_bench runs it so).
set -euo pipefail

build_dir=$(cd "${1:?usage: session_window_road.sh BUILD_DIR [--idle-bench SECONDS ROUNDS]}" && pwd)
idle_bench=0
[ "${2:-}" = --idle-bench ] && idle_bench=1 bench_seconds=${3:-5} bench_rounds=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../../../.." && pwd)
# shellcheck source=../../../../../../tests/support/road.sh
source "$repo/tests/support/road.sh"
road_enter session_window_road ORVO_SESSION_WINDOW_NAMESPACE "$0" "$@"
road_user
shots=${ORVO_SHOT_DIR:-}
logs=${ORVO_SESSION_LOGS:-}
[ -n "$shots" ] && mkdir -p "$shots" && shots=$(cd "$shots" && pwd)
[ -n "$logs" ] && mkdir -p "$logs" && logs=$(cd "$logs" && pwd)
road_private_tmp "$repo" "$build_dir" "$shots" "$logs"

cleanup() {
  local status=$?
  road_stop_all
  if [ -n "$logs" ]; then
    rm -rf "$logs/road" "$logs/programs"
    cp -r "$work/logs" "$logs/road" 2>/dev/null || true
    cp -r /opt/orvo/log "$logs/programs" 2>/dev/null || true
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

road_machine_folders
road_log_key session-window
mkdir -p /opt/orvo/bin
for program in orvo_service orvo_server orvo_healthd orvo; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done
road_controlled_desktop 1920x1080 xorg
# A green marker over the magenta, off the terminal and off the middle,
# where the pixel checks look for it.
marker_x=1200 marker_y=600 marker_w=240 marker_h=144
start marker as_user env DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" /usr/bin/python3 \
  "$here/content_marker_window.py" "$marker_x" "$marker_y" "$marker_w" "$marker_h" 00ff00
marker_up() { wait_for 60 grep -q marker_shown "$work/logs/$1.log" || { echo "session_window_road result=failed reason=no_$1"; exit 1; }; }
marker_up marker
# A small blue one that original size shows whole, clear of the overlays.
blue_x=880 blue_y=320 blue_w=80 blue_h=48
start blue_marker as_user env DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" /usr/bin/python3 \
  "$here/content_marker_window.py" "$blue_x" "$blue_y" "$blue_w" "$blue_h" 0000ff
marker_up blue_marker
road_buses :99 "$work/xauth/Xauthority"
road_a11y_bus
road_pulseaudio
road_relay
road_backend
mkdir -p /var/lib/Hollin/orvo
road_backend_settings >/var/lib/Hollin/orvo/install_config.ini
chmod 0644 /var/lib/Hollin/orvo/install_config.ini
road_service


# ---- The controller's own display and the client.
start xvfb98 Xvfb :98 -screen 0 1600x900x24 -nolisten tcp -noreset
wait_for 10 test -S /tmp/.X11-unix/X98
controller="$work/controller"
install -d -m 0700 -o "$uid" -g "$gid" "$controller" "$controller/data" "$work/client-logs"
start openbox98 as_user env DISPLAY=:98 HOME="$controller" openbox
user_env=(HOME="$controller" XDG_DATA_HOME="$controller/data" XDG_RUNTIME_DIR="/run/user/$uid"
  DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:98 NO_AT_BRIDGE=1 ZRB_LOG_ROOT="$work/client-logs"
  ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=session-window ZODIZAZUVOV_LOG_STDERR=1
  ORVO_TEST_SESSION_DEVICE=self)
# The engine refuses the first two stops of the render, as while its start
# still runs: the window's close must wait and then go through.
echo "fail controller.VideoRenderStop 5 times 2" >"$work/engine.rules"
chmod 0644 "$work/engine.rules"
start orvo as_user env "${user_env[@]}" ZODIZAZUVOV_TEST_SCRIPT="$work/engine.rules" /opt/orvo/bin/orvo
orvo_pid=${pids[-1]}

on98() { DISPLAY=:98 "$@"; }
on99() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" "$@"; }
shot() { [ -n "$shots" ] && on98 import -window root "$shots/session_window_$1.png" 2>/dev/null || true; }
session_window() { on98 xdotool search --onlyvisible --name '^orvo-desk$' 2>/dev/null | head -1; }
# Read whole first: grep -q ending the pipe early would fail it (pipefail).
client_logged() {
  road_read_log "$work/client-logs/client/log" >"$work/client-log.txt" || true
  grep -q -- "$1" "$work/client-log.txt"
}
# The colour (RRGGBB) of the client display at x,y.
colour_at() {
  on98 import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -1
}

if ! wait_for 120 road_find_window :98 orvo-desk 400; then
  echo "check_session_window result=failed"
  echo "session_window_road result=failed reason=no_window logs=${logs:-unset}"
  exit 1
fi
echo "check_session_window result=ok"
window=$road_window
# The middle of the render surface (below the 40-pixel title bar) shows
# the middle of the remote desktop: its magenta root window.
cx=$((wx + ww / 2))
cy=$((wy + 40 + (wh - 40) / 2))
marker_shown() { [ "$(colour_at "$cx" "$cy" | tr a-f A-F)" = FF00FF ]; }
check remote_picture wait_for 60 marker_shown
shot connected

if [ $idle_bench = 1 ]; then
  # A zodizazuvov_peer fed from a pipe of its own; peer_request writes a
  # command and waits for its result line.
  peer_start() {  # name side display
    mkfifo "$work/$1.in"
    chmod 0666 "$work/$1.in"
    start "$1" as_user env ZODIZAZUVOV_PEER_DISPLAY="$3" XAUTHORITY="$work/xauth/Xauthority" \
      sh -c "exec '$build_dir/zodizazuvov/zodizazuvov_peer' $2 <>'$work/$1.in'"
  }
  results_of() { grep -c "^result $2 " "$work/logs/$1.log" || true; }
  peer_request() {  # name command...
    local name=$1 verb=$2 before
    before=$(results_of "$name" "$verb")
    echo "${*:2}" >"$work/$name.in"
    wait_for 20 sh -c "[ \$(grep -c '^result $verb ' '$work/logs/$name.log') -gt $before ]" || return 1
    grep "^result $verb " "$work/logs/$name.log" | tail -1 | awk '{ print $3 }'
  }
  peer_says() { wait_for 20 grep -Eq "^$2( |\$)" "$work/logs/$1.log"; }
  cpu_ms() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.3f", ns / 1e6 }'; }

  peer_start still_desk controlled :99
  peer_start still_view controller :98
  peer_request still_desk init >/dev/null
  peer_request still_view init >/dev/null
  room=$(peer_request still_desk create idle-bench "$relay")
  peer_says still_desk "room $room 2"
  session=$(peer_request still_view login idle-bench "$relay")
  peer_says still_view "room $session 2"
  peer_request still_view start "$session" options >/dev/null
  peer_says still_view "peer $session 5"
  [ "$(peer_request still_desk screen "$room" 0 60)" = 0 ]
  [ "$(peer_request still_view window "$session" 0 "$ww" "$((wh - 40))")" = 0 ]
  start idle_xterm as_user env DISPLAY=:98 HOME="$controller" xterm -geometry 120x40+40+40 -e sleep 3600
  bare_pid=${pids[-2]} xterm_pid=${pids[-1]}
  wait_for 20 sh -c "DISPLAY=:98 xdotool search --onlyvisible --class xterm >/dev/null 2>&1"
  sleep 2  # the first full pictures are painted; then nothing changes
  shot idle_bench
  for round in $(seq "$bench_rounds"); do
    declare -A before=()
    for side in session_window:$orvo_pid bare_window:$bare_pid xterm:$xterm_pid; do before[$side]=$(cpu_ms "${side#*:}"); done
    start_ns=$(date +%s%N)
    sleep "$bench_seconds"
    span_ms=$((($(date +%s%N) - start_ns) / 1000000))
    for side in session_window:$orvo_pid bare_window:$bare_pid xterm:$xterm_pid; do
      used=$(awk -v a="${before[$side]}" -v b="$(cpu_ms "${side#*:}")" 'BEGIN { printf "%.4f", b - a }')
      echo "idle_cpu round=$round side=${side%%:*} percent=$(awk -v u="$used" -v s="$span_ms" 'BEGIN { printf "%.4f", 100 * u / s }')"
    done
  done
  echo "session_window_road result=passed"
  exit 0
fi

# The pointer: the middle of the surface is the middle of the remote screen.
on98 xdotool mousemove "$((cx - 50))" "$cy" sleep 0.2 mousemove "$cx" "$cy"
near_middle() {
  local x y
  eval "$(on99 xdotool getmouselocation --shell 2>/dev/null | grep -E '^[XY]=')"
  x=${X:-0} y=${Y:-0}
  [ $((x > 940 && x < 980 && y > 520 && y < 560)) = 1 ]
}
check pointer wait_for 20 near_middle

# Keys typed into the session window reach the focused terminal on :99.
on98 xdotool windowactivate --sync "$window" 2>/dev/null || true
on98 xdotool type --delay 60 "touch typed"
on98 xdotool key Return
check typed_file wait_for 20 test -f "$desk/typed"

caps_on() { on99 xset q | grep -q 'Caps Lock: *on'; }
caps_off() { on99 xset q | grep -q 'Caps Lock: *off'; }
on98 xdotool key Caps_Lock
check caps_lock_on wait_for 20 caps_on
on98 xdotool key Caps_Lock
check caps_lock_off wait_for 20 caps_off

# Another layout loaded on :98 while the session window holds the keyboard:
# keys go out as the new keymap names them. The base rules bring xfree86's
# key codes, where Left is 100 (evdev's Henkan); letters, space and Return
# keep their codes in both.
on98 setxkbmap -rules base -model pc105 -layout de
on98 xdotool type --delay 60 "touch oved"
on98 xdotool key --delay 60 Left Left Left Left m Return
check new_layout_keys wait_for 20 test -f "$desk/moved"
on98 setxkbmap -rules evdev -model pc105 -layout us
# A key typed after the change and seen on :99 shows that orvo has read the
# change and loaded the keymap again before it is held still below.
on98 xdotool type --delay 60 "touch relaid"
on98 xdotool key Return
check layout_back_keys wait_for 20 test -f "$desk/relaid"

# Lock keys that reach the session window together, after the keyboard has
# moved past them (orvo held still while they are typed): each carries the
# lock state its own press or release left, so the letter between the two
# Caps Lock presses arrives as a capital and both sides end with it off.
caps_off_on_both() { caps_off && on98 xset q | grep -q 'Caps Lock: *off'; }
kill -STOP "$orvo_pid"
on98 xdotool key --delay 40 t o u c h space Caps_Lock l Caps_Lock o c k Return
kill -CONT "$orvo_pid"
check queued_lock_keys wait_for 20 test -f "$desk/Lock"
check caps_lock_off_on_both_sides wait_for 20 caps_off_on_both

# Where the point X,Y of :99 shows on the controller's screen, as "X Y":
# :99's 1920x1080 picture fitted into the render area (centred, aspect kept).
shown_at() {
  awk -v x="$1" -v y="$2" -v ax="$wx" -v ay="$((wy + 40))" -v aw="$ww" -v ah="$((wh - 40))" 'BEGIN {
    s = aw / 1920 < ah / 1080 ? aw / 1920 : ah / 1080
    printf "%d %d\n", ax + (aw - s * 1920) / 2 + s * x, ay + (ah - s * 1080) / 2 + s * y }'
}

# Clicks made on the session window reach :99: the green marker there
# reports each button pressed on it (it takes no focus, the terminal keeps it).
marker_pressed() { grep -q "button_press button=$1 " "$work/logs/marker.log"; }
read -r click_x click_y < <(shown_at "$((marker_x + marker_w / 2))" "$((marker_y + marker_h / 2))")
on98 xdotool mousemove "$click_x" "$click_y" sleep 0.2 click 1
check left_click wait_for 20 marker_pressed 1
on98 xdotool click 3
check right_click wait_for 20 marker_pressed 3

# The remote cursor's shape: the pointer over :99's terminal shows the
# terminal's I-beam there, over its root window the root's arrow; the
# session window's cursor follows each, scaled as the picture is (at least
# half size).
cursor_now() { "$@" /usr/bin/python3 "$here/cursor_image.py" 2>/dev/null; }
cursor_scale=$(awk -v aw="$ww" -v ah="$((wh - 40))" 'BEGIN {
  s = aw / 1920 < ah / 1080 ? aw / 1920 : ah / 1080; printf "%.4f", s < 0.5 ? 0.5 : s }')
# Moves the pointer to :99's X,Y and holds when the session window's cursor
# is :99's cursor scaled, its hot spot too (each within a pixel), and not the
# one seen at the last place; sets remote_cursor and shown_cursor ("W H HOT_X
# HOT_Y DIGEST").
cursor_follows() {  # x y digest-seen-before
  local px py
  read -r px py < <(shown_at "$1" "$2")
  on98 xdotool mousemove "$px" "$py"
  remote_cursor=$(cursor_now on99) && shown_cursor=$(cursor_now on98) || return 1
  awk -v r="$remote_cursor" -v l="$shown_cursor" -v s="$cursor_scale" -v before="$3" '
    function near(a, b) { return a - b <= 1 && b - a <= 1 }
    BEGIN {
      split(r, a, " "); split(l, b, " ")
      w = int(s * a[1]); h = int(s * a[2]); if (w < 1) w = 1; if (h < 1) h = 1
      exit !(near(b[1], w) && near(b[2], h) && near(b[3], int(b[1] * a[3] / a[1])) &&
        near(b[4], int(b[2] * a[4] / a[2])) && b[5] != before) }'
}
check cursor_over_terminal wait_for 20 cursor_follows 100 100 none
terminal_cursor=$shown_cursor remote_terminal_cursor=$remote_cursor
check cursor_over_root wait_for 20 cursor_follows 1700 200 "${terminal_cursor##* }"
echo "session_window_road cursor_terminal=\"$remote_terminal_cursor\"/\"$terminal_cursor\"" \
  "cursor_root=\"$remote_cursor\"/\"$shown_cursor\" scale=$cursor_scale"
check remote_cursor_changed test "${remote_terminal_cursor##* }" != "${remote_cursor##* }"

# The session menu opens from the title bar's "Control Center" button and
# hangs below it, over the remote magenta.
menu_x=$((wx + ww - 205))
menu_y=$((wy + 20))
menu_shown() { [ "$(colour_at "$((menu_x - 100))" "$((menu_y + 160))" | tr a-f A-F)" != FF00FF ]; }
menu_gone() { ! menu_shown; }
on98 xdotool mousemove "$menu_x" "$menu_y" sleep 0.3 click 1
check session_menu wait_for 20 menu_shown
shot session_menu
on98 xdotool key Escape
check session_menu_closed wait_for 20 menu_gone
# The green marker's box on the controller's screen, as W H X Y.
marker_box() {
  local file="$work/marker.png" box
  on98 import -window root "$file" 2>/dev/null || return 1
  box=$(convert "$file" -fuzz 10% -fill black +opaque '#00ff00' -format '%@' info: 2>/dev/null)
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
}
# Whether the marker lies where :99's marker lands when :99's WxH picture
# is fitted into the area X,Y WxH (centred, aspect kept), within 2 pixels.
marker_fitted_into() {  # area-x area-y area-w area-h remote-w remote-h
  local box
  box=$(marker_box) || return 1
  awk -v box="$box" -v ax="$1" -v ay="$2" -v aw="$3" -v ah="$4" -v rw="$5" -v rh="$6" \
    -v mx="$marker_x" -v my="$marker_y" -v mw="$marker_w" -v mh="$marker_h" 'BEGIN {
      split(box, b, " "); s = aw / rw < ah / rh ? aw / rw : ah / rh
      ox = ax + (aw - s * rw) / 2; oy = ay + (ah - s * rh) / 2
      d[1] = b[1] - s * mw; d[2] = b[2] - s * mh; d[3] = b[3] - (ox + s * mx); d[4] = b[4] - (oy + s * my)
      for (i = 1; i <= 4; i++) if (d[i] > 2 || d[i] < -2) exit 1
    }'
}
check_marker() {  # name area-x area-y area-w area-h remote-w remote-h
  local name=$1
  shift
  check "$name" wait_for 20 marker_fitted_into "$@" || true
  echo "session_window_road marker_box=$(marker_box) area=$1,$2,$3x$4 remote=$5x$6"
}
controller_size() { on98 xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2]; exit }'; }
read -r screen_w screen_h < <(controller_size)
check_marker marker_fitted_in_window "$wx" "$((wy + 40))" "$ww" "$((wh - 40))" 1920 1080

# Rows of the session menu: the root menu hangs 4 pixels below the
# "Control Center" button, its right edge at the button's, 33.6 pixels a
# row; a sub-menu opens on a click on its row, level with it, right of the
# root menu where the screen has room, else left of it.
open_menu() {
  on98 xdotool mousemove "$menu_x" "$menu_y" sleep 0.3 click 1
  wait_for 10 menu_shown || true
}
# Escape closes the open menus one level at a time.
close_menus() {
  local _
  for _ in 1 2 3; do
    menu_gone && return 0
    on98 xdotool key Escape
    wait_for 2 menu_gone || true
  done
}
menu_row_y() { echo $((menu_y + 40 + $1 * 336 / 10)); }
# Where an open sub-menu's entries are, at height Y: right or left of the
# root menu.
submenu_x() {
  local x
  for x in $((menu_x + 167)) $((menu_x - 336)); do
    covered_at "$x" "$1" && echo "$x" && return 0
  done
  return 1
}
click_at() { on98 xdotool mousemove "$1" "$2" sleep 0.3 click 1; }
# A sub-menu shows at X,Y: the remote magenta there is covered.
covered_at() { [ "$(colour_at "$1" "$2" | tr a-f A-F)" != FF00FF ]; }
full_screen() { on98 xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }
windowed() { ! full_screen; }

# Runs ACTION until CONDITION holds (15 s each), at most three times: on a
# loaded machine a click on a menu still fading in can be lost.
act_until() {  # action condition...
  local action=$1 _
  shift
  for _ in 1 2 3; do
    close_menus
    $action
    wait_for 15 "$@" && return 0
  done
  return 1
}

# ---- Full screen from the menu: :99's picture fills the controller's
# screen, its marker at its scaled place; back through the floating ball's
# menu, clicked. Without a stored place the ball docks at the top, at 90 %
# of the width; its menu opens left of it (no room on its right), 8 pixels
# clear of it.
enter_full_screen() {
  open_menu
  click_at "$((menu_x - 100))" "$(menu_row_y 8)"
}
ball_x=$((screen_w * 9 / 10))
ball_item_x=$((ball_x - 8 - 100)) ball_item_y=$((4 + 20 + 8 * 336 / 10))
ball_menu_shown() { covered_at "$ball_item_x" "$ball_item_y"; }
# The gap between the menu and the ball, below the ball: the remote magenta.
ball_clear_of_menu() { ! covered_at "$((ball_x - 4))" 150; }
open_ball_menu() {
  # The pointer over the docked sliver expands the ball; the click counts
  # once it is whole (it ignores clicks while it slides).
  on98 xdotool mousemove "$((ball_x + 20))" 5
  wait_for 10 covered_at "$((ball_x + 22))" 34 || true
  on98 xdotool sleep 0.5 click 1
  wait_for 10 ball_menu_shown
}
check full_screen act_until enter_full_screen full_screen
check_marker marker_fitted_in_full_screen 0 0 "$screen_w" "$screen_h" 1920 1080
shot full_screen
check ball_menu open_ball_menu
shot full_screen_menu
check ball_menu_beside_ball ball_clear_of_menu
# Its "Exit Full Screen" entry, clicked once: nothing else leaves full
# screen here.
click_at "$ball_item_x" "$ball_item_y"
check left_full_screen wait_for 15 windowed
check_marker marker_fitted_after_full_screen "$wx" "$((wy + 40))" "$ww" "$((wh - 40))" 1920 1080

# ---- The display sub-menu's first entry keeps the controller's
# resolution: :99 takes the controller's screen size.
remote_size() { on99 xrandr | awk '/ connected/ { for (i = 3; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, s, "+"); print s[1]; exit } }'; }
remote_is() { [ "$(remote_size)" = "$1" ]; }
echo "session_window_road remote_size=$(remote_size) controller_size=${screen_w}x$screen_h"
keep_controller_resolution() {
  open_menu
  click_at "$((menu_x - 100))" "$(menu_row_y 0)"
  local y=$(($(menu_row_y 0) + 5))
  wait_for 10 submenu_x "$y" >/dev/null || return 0
  shot display_menu
  click_at "$(submenu_x "$y")" "$y"
}
check resolution_changed act_until keep_controller_resolution remote_is "${screen_w}x$screen_h"
echo "session_window_road remote_size=$(remote_size)"
shot resolution_changed
# A resolution entry leaves its menu open.
close_menus

# ---- Original size from the Window sub-menu (its first entry fits, its
# second shows :99 one to one from its top-left corner, with scroll bars),
# then fitting again.
window_item() {  # row of the Window sub-menu
  open_menu
  click_at "$((menu_x - 100))" "$(menu_row_y 3)"
  local y=$(($(menu_row_y 3) + 4 + $1 * 33))
  wait_for 10 submenu_x "$y" >/dev/null || return 0
  click_at "$(submenu_x "$y")" "$y"
  close_menus
}
original_size_item() { window_item 1; }
fit_item() { window_item 0; }
within2() { [ $(($1 - $2)) -ge -2 ] && [ $(($1 - $2)) -le 2 ]; }
# The blue marker's box inside the render area, as W H X Y on the screen.
blue_box() {
  local file="$work/blue.png" box
  on98 import -window root "$file" 2>/dev/null || return 1
  box=$(convert "$file" -crop "${ww}x$((wh - 40))+$wx+$((wy + 40))" +repage -fuzz 3% -fill black +opaque '#0000ff' \
    -format '%@' info: 2>/dev/null)
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $((BASH_REMATCH[3] + wx)) $((BASH_REMATCH[4] + wy + 40))"
}
marker_one_to_one() {  # the blue marker unscaled, at :99's place from the top-left
  local box bw bh bx by
  box=$(blue_box) || return 1
  read -r bw bh bx by <<<"$box"
  within2 "$bw" "$blue_w" && within2 "$bh" "$blue_h" && within2 "$bx" $((wx + blue_x)) &&
    within2 "$by" $((wy + 40 + blue_y))
}
check original_size act_until original_size_item marker_one_to_one
echo "session_window_road blue_box=$(blue_box) one_to_one_at=$((wx + blue_x)),$((wy + 40 + blue_y))"
shot original_size
check fitted_again act_until fit_item marker_fitted_into "$wx" "$((wy + 40))" "$ww" "$((wh - 40))" "$screen_w" "$screen_h"
echo "session_window_road marker_box=$(marker_box) remote=${screen_w}x$screen_h"

# ---- View-only mode at original size: a wheel notch crops the picture
# 120 logical pixels further down, four notches with Ctrl zoom it by 5 % each
# around the pointer (the frame point under it stays there).
# Each step of the zoom rounds its crop to a whole pixel: within 3 there.
near() { [ $(($1 - $2)) -ge -"$3" ] && [ $(($1 - $2)) -le "$3" ]; }
blue_is() {  # width height x y [pixels off allowed, 2]
  local box bw bh bx by off=${5:-2}
  box=$(blue_box) || return 1
  read -r bw bh bx by <<<"$box"
  near "$bw" "$1" "$off" && near "$bh" "$2" "$off" && near "$bx" "$3" "$off" && near "$by" "$4" "$off"
}
check view_original_size act_until original_size_item marker_one_to_one
# Alt+Shift+V switches view-only mode on; until it holds, the notch goes to
# the controlled desktop and the picture stays.
view_mode_key() {
  on98 xdotool windowactivate --sync "$window" 2>/dev/null || true
  on98 xdotool key alt+shift+v
}
view_mode_key
# A notch scrolls 120 logical pixels: qRound(120 x the client's device
# pixel ratio) of the screen (the client logs its ratio as it starts).
client_logged screen_dpr= || true
dpr=$(grep -o 'screen_dpr=[0-9.]*' "$work/client-log.txt" | head -1 | cut -d= -f2)
notch=$(awk -v r="${dpr:-1}" 'BEGIN { printf "%d", 120 * r + 0.5 }')
echo "session_window_road screen_dpr=${dpr:-unknown} notch=$notch"
cropped_y=$((wy + 40 + blue_y - notch))
crop_notch() { on98 xdotool mousemove "$((wx + blue_x + blue_w / 2))" "$((wy + 40 + blue_y + blue_h / 2))" sleep 0.3 click 5; }
check view_cropped act_until crop_notch blue_is "$blue_w" "$blue_h" "$((wx + blue_x))" "$cropped_y"
echo "session_window_road blue_box=$(blue_box) cropped_at=$((wx + blue_x)),$cropped_y"
shot view_cropped
# The pointer on the cropped marker's middle; it stays its middle.
anchor_x=$((wx + blue_x + blue_w / 2)) anchor_y=$((cropped_y + blue_h / 2))
on98 xdotool mousemove "$anchor_x" "$anchor_y" sleep 0.3 keydown ctrl click 4 click 4 click 4 click 4 keyup ctrl
zoomed_w=$((blue_w * 6 / 5)) zoomed_h=$((blue_h * 6 / 5))
check view_zoomed wait_for 20 blue_is "$zoomed_w" "$zoomed_h" "$((anchor_x - zoomed_w / 2))" "$((anchor_y - zoomed_h / 2))" 3
echo "session_window_road blue_box=$(blue_box) zoomed_around=$anchor_x,$anchor_y"
shot view_zoomed
view_mode_key
check fitted_after_view act_until fit_item marker_fitted_into "$wx" "$((wy + 40))" "$ww" "$((wh - 40))" "$screen_w" "$screen_h"

# ---- The statistics panel from the title's signal icon (its green bars),
# over the figures the engine reports for this session.
signal_icon_x() {
  on98 import -window root -crop "700x1+$wx+$((wy + 20))" -depth 8 txt:- 2>/dev/null |
    awk -F'[(),:]' -v left="$wx" '/^[0-9]/ { r = $4 + 0; g = $5 + 0; b = $6 + 0
      if (!found && g > 150 && r < 100 && b < 130) { found = 1; print left + $1 } }'
}
signal_x=$(signal_icon_x) || true
echo "session_window_road signal_icon_x=${signal_x:-none}"
click_at "$((${signal_x:-$((wx + 431))} + 3))" "$((wy + 20))"
check statistics_panel wait_for 20 client_logged "statistics_panel result=shown"
shot statistics_panel
on98 xdotool key Escape
on98 xdotool mousemove "$cx" "$cy" sleep 0.3 click 1

# ---- No privacy icon: the title shows it only for a peer that offers
# every protection, and the Linux server has no private screen. The icon
# would be the orange mark left in the title bar (after the device name).
privacy_icon_x() {
  on98 import -window root -crop "400x1+$wx+$((wy + 20))" -depth 8 txt:- 2>/dev/null |
    awk -F'[(),:]' -v left="$wx" '/^[0-9]/ { r = $4 + 0; g = $5 + 0; b = $6 + 0
      if (!found && r > 200 && g > 90 && g < 200 && b < 90) { found = 1; print left + $1 } }'
}
icon_x=$(privacy_icon_x) || true
echo "session_window_road privacy_icon_x=${icon_x:-none}"
check no_privacy_icon test -z "$icon_x"

# ---- The lock after the session, the first entry of the Security
# sub-menu (sixth row) for a Linux peer: orvo_server takes the switch and
# stores it.
server_logged() { road_log_has /opt/orvo/log/server/log "$1"; }
auto_lock_item() {
  open_menu
  click_at "$((menu_x - 100))" "$(menu_row_y 5)"
  local y=$(($(menu_row_y 5) + 4))
  wait_for 10 submenu_x "$y" >/dev/null || return 0
  shot security_menu
  click_at "$(submenu_x "$y")" "$y"
  close_menus
}
check auto_lock_switched act_until auto_lock_item server_logged "auto_lock_setting result=updated enabled=1"
# The client hears the answer, and the server stores the switch, after the
# server logs the update: both are waited for.
check auto_lock_sent wait_for 20 client_logged "auto_lock_update result=success enabled=1"
check auto_lock_stored wait_for 20 grep -rqsx 'auto_lock *= *2' /var/lib/Hollin
# The close button (top right of the title bar) asks first; Enter confirms.
on98 xdotool mousemove "$((wx + ww - 20))" "$((wy + 20))" click 1
question_shown() { on98 xdotool search --onlyvisible --name '^VideoMessageFrame$' >/dev/null 2>&1; }
check quit_question wait_for 20 question_shown
shot quit_question
frame=$(on98 xdotool search --onlyvisible --name '^VideoMessageFrame$' | head -1)
on98 xdotool windowactivate --sync "$frame" 2>/dev/null || true
on98 xdotool key Return
window_gone() { [ -z "$(session_window)" ]; }
check window_closed wait_for 30 window_gone
# The engine records its render and room calls on orvo's standard error.
# The window goes before its render is released: the release is counted
# once the room is left, which the engine records after it.
deinit_count() { grep -c "linux_window_deinit code=0" "$work/logs/orvo.log" || true; }
check left_room wait_for 20 grep -q "room_exit result=success" "$work/logs/orvo.log"
check one_deinit test "$(deinit_count)" = 1
controlled_ended() { grep -qs "peer_session result=ended" /opt/orvo/log/*/zodizazuvov_controlled*.log /opt/orvo/log/*/*/zodizazuvov_controlled*.log; }
check controlled_side_ended wait_for 20 controlled_ended
close_retried() {
  client_logged "video_window_close result=blocked reason=stop_failed" && client_logged "video_window_close result=retried"
}
check close_refused_then_retried wait_for 20 close_retried
check resolution_restored wait_for 30 remote_is 1920x1080
shot closed

kill -USR1 "$orvo_pid" 2>/dev/null || true
if [ $failures = 0 ]; then
  echo "session_window_road result=passed"
else
  echo "session_window_road result=failed failures=$failures logs=${logs:-unset}"
  exit 1
fi
