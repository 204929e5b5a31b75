#!/usr/bin/env bash
# The checks the session demo runs while its session is up (as the desktop's
# user): each waits, with a deadline, until the step's effect shows on the
# other side and exits 0, else 1 with a line on stderr.
#
#   session_checks.sh pointer|input|clipboard|port_mapping|terminal
#
# Environment: SESSION_DESK (the desktop user's folder on the controlled
# side), SESSION_CONTROLLER (the controller's folder), SESSION_SITE (the
# file the controlled side's web server serves), SESSION_MAPPED_URL (its
# address through the mapped port), SESSION_TERMINAL_FILE and
# SESSION_TERMINAL_MARKER (the file a remote terminal writes the marker
# into, on the controlled side). Displays: :99 controlled, :98 controller.
set -uo pipefail

# Runs a condition until it holds, for up to $1 seconds.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
fail() { echo "session_check failed: $*" >&2; exit 1; }

pasted_is() {  # display target expected
  [ "$(DISPLAY=$1 xclip -selection clipboard -o -t "$2" 2>/dev/null)" = "$3" ]
}

# The local path of the first file:// line the display's clipboard offers.
pasted_path() {  # display
  DISPLAY=$1 xclip -selection clipboard -o -t text/uri-list 2>/dev/null | tr -d '\r' | sed -n 's|^file://||p' | head -1
}

same_file() { [ -f "$2" ] && [ "$(sha256sum <"$1")" = "$(sha256sum <"$2")" ]; }

# A file copied on one display (its clipboard as a file list) is read with cp
# from the clipboard mount the other display's clipboard names.
file_crosses() {  # from_display to_display file target-format copy-text
  local from=$1 to=$2 file=$3 format=$4 text=$5 path
  printf '%s' "$text" | DISPLAY=$from xclip -selection clipboard -t "$format" -i
  wait_for 30 sh -c "DISPLAY=$to xclip -selection clipboard -o -t text/uri-list | grep -q '$(basename "$file")'" ||
    fail "no file list for $(basename "$file") on $to"
  path=$(pasted_path "$to")
  [ -n "$path" ] || fail "no local path on $to"
  cp "$path" "$SESSION_CONTROLLER/pasted-$(basename "$file")" || fail "cp from $path"
  same_file "$file" "$SESSION_CONTROLLER/pasted-$(basename "$file")" || fail "copied $(basename "$file") differs"
}

case "${1:-}" in
  pointer)
    wait_for 15 sh -c "DISPLAY=:99 xdotool getmouselocation | grep -q 'x:960 y:270 '" || fail "pointer not at 960,270"
    ;;
  input)
    wait_for 30 test -f "$SESSION_DESK/typed" ||
      fail "no typed file (focus on $(DISPLAY=:99 xdotool getwindowfocus getwindowname 2>/dev/null))"
    ;;
  clipboard)
    printf 'from the controller' | DISPLAY=:98 xclip -selection clipboard -i
    wait_for 30 pasted_is :99 UTF8_STRING 'from the controller' || fail "controller text not on :99"
    printf 'from the desktop' | DISPLAY=:99 xclip -selection clipboard -i
    wait_for 30 pasted_is :98 UTF8_STRING 'from the desktop' || fail "desktop text not on :98"
    head -c 3000000 /dev/urandom >"$SESSION_CONTROLLER/to-desk.bin"
    head -c 700000 /dev/urandom >"$SESSION_DESK/to-controller.bin"
    file_crosses :98 :99 "$SESSION_CONTROLLER/to-desk.bin" x-special/gnome-copied-files \
      "copy
file://$SESSION_CONTROLLER/to-desk.bin"
    file_crosses :99 :98 "$SESSION_DESK/to-controller.bin" text/uri-list "file://$SESSION_DESK/to-controller.bin"
    ;;
  port_mapping)
    curl -s -S -o "$SESSION_CONTROLLER/fetched.bin" "$SESSION_MAPPED_URL" || fail "curl $SESSION_MAPPED_URL"
    same_file "$SESSION_SITE" "$SESSION_CONTROLLER/fetched.bin" || fail "fetched file differs"
    ;;
  terminal)
    wait_for 15 grep -qx -- "$SESSION_TERMINAL_MARKER" "$SESSION_TERMINAL_FILE" ||
      fail "no $SESSION_TERMINAL_MARKER in $SESSION_TERMINAL_FILE"
    ;;
  *)
    echo "usage: session_checks.sh pointer|input|clipboard|port_mapping|terminal" >&2
    exit 2
    ;;
esac
