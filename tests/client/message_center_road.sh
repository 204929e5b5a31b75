#!/usr/bin/env bash
# The message center in a running orvo, as root:
#
#   tests/client/message_center_road.sh BUILD_DIR
#
# In private mount, network and process namespaces (as client_road.sh): the
# user's desktop (Xvfb :99 with openbox), the buses with logind's mock, the
# relay, the backend stand-in with an account signed in before, and
# orvo_service; orvo and orvo_webview_host installed in /opt/orvo/bin. The
# message center's web pages come from the embedded-page tests' HTTPS server
# on 127.0.0.1:443 under their production names (a hosts file of this mount
# namespace), whose test CA the web engine trusts through the system bundle
# bind-mounted here; the machine's own files are never changed. orvo runs as
# the user with the account's stored identity, and its home window's
# message-center button is clicked with xdotool. Checks: the host's page
# window inside the message center's window (xwininfo -tree), the page
# signing in with the ticket the backend gave the client, the unread summary
# going out only after that sign-in, a link of the page opened through the
# recorded xdg-open, and the feedback window opened from the page, its page
# receiving the backend's feedback token and the client's information. Prints one line per check and
# "message_center_road result=passed|failed" last. ORVO_CLIENT_LOGS=DIR keeps
# the logs and screenshots there.
set -euo pipefail

build_dir=$(cd "${1:?usage: message_center_road.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"

road_enter message_center_road ORVO_MESSAGE_CENTER_NAMESPACE "$0" "$@"
road_user
[ -n "${ORVO_CLIENT_LOGS:-}" ] && mkdir -p "$ORVO_CLIENT_LOGS" && ORVO_CLIENT_LOGS=$(cd "$ORVO_CLIENT_LOGS" && pwd)
road_private_tmp "$repo" "$build_dir" "${ORVO_CLIENT_LOGS:-}"

cleanup() {
  local status=$?
  road_stop_all
  if [ -n "${ORVO_CLIENT_LOGS:-}" ]; then
    road_read_log "$client_logs/client/log" >"$ORVO_CLIENT_LOGS/client.log" 2>&1 || true
    for folder in "$client_logs"/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$ORVO_CLIENT_LOGS/$(basename "$(dirname "$folder")").log" 2>&1
    done
    rm -rf "$ORVO_CLIENT_LOGS/road"
    cp -r "$work/logs" "$ORVO_CLIENT_LOGS/road" 2>/dev/null || true
    cp "$work"/*.png "$work/pages/requests.log" "$work/backend/standin.log" "$ORVO_CLIENT_LOGS/" 2>/dev/null || true
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

road_log_key message-center-road
road_machine_folders

# ---- The installation: the client and its web-view host beside the
# service and the server.
mkdir -p /opt/orvo/bin
for program in orvo_service orvo_server orvo_healthd orvo orvo_webview_host; do
  install -m 0755 "$build_dir/bin/$program" /opt/orvo/bin/
done

# ---- The user's desktop, at 110 dots per inch: the client scales its
# windows by about 1.15 there, and the pages inside them stay unscaled.
mkdir -p "$work/xauth"
chmod 0755 "$work/xauth"
install -m 0600 -o "$uid" -g "$gid" /dev/null "$work/xauth/Xauthority"
start xvfb99 Xvfb :99 -screen 0 1280x900x24 -dpi 110 -nolisten tcp -noreset -auth "$work/xauth/Xauthority"
wait_for 10 test -S /tmp/.X11-unix/X99
start openbox as_user env DISPLAY=:99 HOME="$home" openbox
road_buses :99 "$work/xauth/Xauthority"

# ---- The relay and the backend stand-in, with an account signed in before.
road_relay
phone=13800001234
token=ut-stored-$$
account_id="u-$(printf %s "$phone" | sha256sum | cut -c1-12)"
road_backend --signed-in-on "$phone:$token"
mkdir -p /var/lib/Hollin/orvo
road_backend_settings >/var/lib/Hollin/orvo/install_config.ini
chmod 0644 /var/lib/Hollin/orvo/install_config.ini
road_service

# ---- The message center's pages and the web API they sign in to.
# The web engine asks for IPv4 addresses only where the machine has one
# besides loopback (getaddrinfo's AI_ADDRCONFIG): this namespace gets one.
ip addr add 10.251.0.1/32 dev lo
mkdir -p "$work/pages"
start pages /usr/bin/python3 "$repo/src/client_ui/shell/support/webview/linux/testing/pages_server.py" \
  --workdir "$work/pages" --address 127.0.0.1 --port 443 --tickets "$work/backend/wvlogin_tickets"
wait_for 30 test -s "$work/pages/port"
printf '127.0.0.1 localhost msg.orvo.app feedback.orvo.app api.orvo-remote.com\n' >"$work/hosts"
chmod 0644 "$work/hosts" "$work/pages/ca.pem"
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/pages/ca.pem" /etc/ssl/certs/ca-certificates.crt

# ---- The stored identity of the account (plain values, as an older
# installation left them, beside the machine key that sealed them: without
# it the server's key store stays shut and keeps no device id).
store_identity /var/lib/Hollin/orvo "$token" "$account_id"

# ---- The client, as the user; web links open through a recording xdg-open.
client_logs="$work/client-logs"
install -d -m 0700 -o "$uid" -g "$gid" "$client_logs" "$home/data"
# A returning user, whose first-run guide and add-device card were seen
# before (the guide would cover the title bar's buttons).
settings_ini="$home/data/Hollin/orvo/setting.ini"
as_user mkdir -p "$(dirname "$settings_ini")"
printf '[global]\nshow_user_guide=true\naddWindowHelper=true\n' | as_user tee "$settings_ini" >/dev/null
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$@" >>%s/opened-urls\n' "$work" >"$work/bin/xdg-open"
chmod 0755 "$work/bin/xdg-open"
chmod 0777 "$work"
user_env=(HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus"
  DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" NO_AT_BRIDGE=1 ZRB_LOG_ROOT="$client_logs"
  ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=message-center-road PATH="$work/bin:$PATH")
x() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" xdotool "$@"; }
visible() { x search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
shot() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" import -window root "$work/$1.png" 2>/dev/null || true; }
pages_logged() { grep -qF -- "$1" "$work/pages/requests.log" 2>/dev/null; }
standin_logged() { grep -qF -- "$1" "$work/backend/standin.log" 2>/dev/null; }
home_title='HollinZo远程'
center_title='(消息中心|Messages)'
# The client speaks the road's language: its windows' exact names.
center_name='消息中心'

start orvo as_user env "${user_env[@]}" /opt/orvo/bin/orvo
orvo=${pids[-1]}
check home_window wait_for 90 visible "$home_title"
home_win=$(road_window "$home_title" orvo x)
eval "$(x getwindowgeometry --shell "$home_win")"
# The title bar's message-center button: 48 by 48 at x 672 of the
# 920-pixel window (points scaled as the client scales its windows).
x mousemove --sync $((X + 696 * WIDTH / 920)) $((Y + 24 * WIDTH / 920)) click 1
check message_center_window wait_for 30 visible "$center_title"
center_win=$(road_window "$center_name" orvo x)

# The page's host started: the client logs each page's session ready, or
# why it failed (a host that is not ready in time is given up). Nothing of a
# page can follow a failed start, so the road ends there with its logs and
# the client's reason, instead of waiting out every check below past the
# test's time.
session_results() {
  local text
  text=$(road_read_log "$client_logs/client/log") || true
  sed -n 's/.*webview_session result=\([a-z]*\).*/\1/p' <<<"$text"
}
session_settled() { [ "$(session_results | wc -l)" -ge "$1" ]; }
host_ready() {  # pages started so far
  wait_for 60 session_settled "$1" && [ "$(session_results | sed -n "$1p")" = ready ]
}
end_unless_host_ready() {  # pages-started check-name
  check "$2" host_ready "$1"
  [ "$failures" = 0 ] && return
  road_read_log "$client_logs/client/log" | grep -F "webview_session result=failed" || true
  road_result message_center_road "${ORVO_CLIENT_LOGS:-}"
}
end_unless_host_ready 1 page_host_ready

# The page's sign-in: the client fetched a ticket from the backend for the
# page, the page signed in with it, and only then did its held summary
# request reach the web API.
check ticket_issued wait_for 60 standin_logged "wvlogin_ticket issued user=$account_id"
check page_signed_in wait_for 60 pages_logged "POST api.orvo-remote.com/api/v1/web/login/by_ticket"
check summary_after_sign_in wait_for 30 pages_logged "summary signed_in=True"
check summary_never_before sh -c "! grep -qF 'summary signed_in=False' '$work/pages/requests.log'"

# The host's page window lives inside the message center's window.
check host_running wait_for 30 sh -c "pgrep -f '^/opt/orvo/bin/orvo_webview_host --embedded' >/dev/null"
info() { DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" xwininfo "$@" 2>/dev/null; }
# A host's page window found among the descendants of the window $1 (the
# hosts of every page are looked at); sets $host_window.
host_window=
embedded() {
  local tree window pid
  tree=$(info -id "$1" -tree) || return 1
  for pid in $(pgrep -f '^/opt/orvo/bin/orvo_webview_host --embedded'); do
    for window in $(x search --pid "$pid" 2>/dev/null); do
      window=$(printf '0x%x' "$window")
      grep -qi "$window" <<<"$tree" && host_window=$window && return 0
    done
  done
  return 1
}
check host_window_inside wait_for 30 embedded "$center_win"
info -id "$center_win" -tree >"$work/logs/center-tree.txt" 2>&1 || true
# It fills the window it is embedded in, in the screen's pixels (the client
# scales its windows for the screen's resolution).
size_of() { info -id "$1" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }'; }
fills_parent() {
  local parent
  [ -n "$host_window" ] || return 1
  parent=$(info -id "$host_window" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  [ -n "$parent" ] && [ "$(size_of "$host_window")" = "$(size_of "$parent")" ]
}
check host_window_fills_its_place wait_for 20 fills_parent
# Places on a page are in the page's own pixels from the top left of its
# host window: the web engine draws one screen pixel to the page's pixel
# whatever the screen's resolution, while the client's windows around it
# are scaled. Sets $page_x and $page_y from the window $1.
page_origin() {
  page_x=0 page_y=0
  eval "$(info -id "$1" | awk '/Absolute upper-left X:/ { print "page_x=" $4 } /Absolute upper-left Y:/ { print "page_y=" $4 }')"
}
page_origin "$host_window"
# The page is painted there: its first row's colour, in the row's left
# padding (the row runs from 12 to 56 down, its text from 34 across).
pixel() {
  DISPLAY=:99 XAUTHORITY="$work/xauth/Xauthority" import -window root png:- 2>/dev/null |
    convert - -format "%[pixel:p{$1,$2}]" info: 2>/dev/null
}
painted() { [ "$(pixel $((page_x + 27)) $((page_y + 34)))" = "srgb(238,243,254)" ]; }
check page_painted wait_for 30 painted
shot message-center

# A link of the page ("Read the news", the second row: 68 to 112 down)
# opens in the desktop's browser.
x mousemove --sync $((page_x + 200)) $((page_y + 90)) click 1
opened() { grep -qxF "https://www.orvo-remote.com/news" "$work/opened-urls" 2>/dev/null; }
check link_opened wait_for 30 opened
shot message-center-link

# The page's feedback row (the fourth: 180 to 224 down): the client fetches
# the feedback token from the backend and opens the feedback window, whose
# page receives the token and the client's information through the bridge.
x mousemove --sync $((page_x + 200)) $((page_y + 202)) click 1
feedback_title='(意见反馈|Feedback)'
feedback_name='意见反馈'
check feedback_window wait_for 30 visible "$feedback_title"
end_unless_host_ready 2 feedback_host_ready
feedback_token() { sed -n 's/.*feedback_token issued token=\(fb-[0-9a-f]*\).*/\1/p' "$work/backend/standin.log" | tail -1; }
check feedback_token_issued wait_for 30 sh -c "grep -q 'feedback_token issued' '$work/backend/standin.log'"
token_reached_page() { [ -n "$(feedback_token)" ] && pages_logged "feedback.orvo.app/feedback-report?token=$(feedback_token)"; }
check feedback_page_got_token wait_for 60 token_reached_page
check feedback_page_got_information wait_for 30 pages_logged "feedback.orvo.app/feedback-report?info=%7B"
feedback_win=$(road_window "$feedback_name" orvo x)
check feedback_host_window_inside wait_for 30 embedded "$feedback_win"
page_origin "$host_window"
# The feedback page's white, right of and below its text box, once it shows.
feedback_painted() { [ "$(pixel $((page_x + 600)) $((page_y + 400)))" = "srgb(255,255,255)" ]; }
check feedback_page_painted wait_for 30 feedback_painted
shot feedback

kill -USR1 "$orvo"
set +e
wait_for 20 sh -c "! kill -0 $orvo 2>/dev/null"
wait "$orvo"; quit_status=$?
set -e
check orvo_exit [ $quit_status = 0 ]
check host_gone wait_for 10 sh -c "! pgrep -f '^/opt/orvo/bin/orvo_webview_host' >/dev/null"

road_result message_center_road "${ORVO_CLIENT_LOGS:-}"
