#!/usr/bin/env bash
# The suite's scope (tests/support/suite_scope.sh) around small commands, as
# root:
#
#   tests/support/suite_scope_test.sh
#
# A process that a command left running, even one that started a session
# of its own, is listed, ended and fails the run. From a checkout in a
# folder only its owner may pass (as root's home is), in /var/tmp and on a
# path with a blank, a user who is not the owner reads the checkout's files, while the
# folder's other entries are still there and what is written below it
# reaches the machine's files. The command has a home of its own, which goes
# when it ends; what it writes into the caller's home (a stand-in in
# /var/tmp here) is listed and fails the run, but for the package test's
# cache. Prints one line per check and
# "suite_scope_test result=passed|failed" last.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/road.sh"
if [ "$(id -u)" != 0 ]; then
  echo "suite_scope_test result=skipped reason=needs_root"
  exit 77
fi
work=$(mktemp -d /tmp/orvo-suite-scope.XXXXXX)
chmod 0755 "$work"
cleanup() {
  local status=$?
  rm -rf "$work" "${closed:-}" "${real_home:-}"
  [ -z "${left_user:-}" ] || flock /etc userdel "$left_user" 2>/dev/null || true
  exit $status
}
trap cleanup EXIT
# Each scope's log is kept, and a failed check's printed at the end.
scope() {
  bash "$here/suite_scope.sh" "$@" >"$work/scope.log" 2>&1
  local status=$?
  cat "$work/scope.log" >>"$work/scopes.log"
  echo "-- scope status=$status" >>"$work/scopes.log"
  return "$status"
}

marker="orvo-suite-scope-test-$$"
# A sleep named by the marker, in a session of its own.
leave_process() { setsid bash -c 'exec -a "$marker" sleep 300' </dev/null >/dev/null 2>&1 & }
export -f leave_process
export marker
left_listed() { ! scope bash -c 'leave_process; true' && grep -q "^left behind: process [0-9]* $marker 300" "$work/scope.log"; }
check left_process_listed left_listed
process_gone() { ! pgrep -f "^$marker" >/dev/null; }
check left_process_ended wait_for 10 process_gone

# The closed folder: the owner's entries, and a checkout below a blank.
# Not in /tmp, where the scope's own /tmp would make the way there anew.
closed=$(mktemp -d /var/tmp/orvo-suite-scope.XXXXXX)
checkout="$closed/some clone/orvo"
mkdir -p "$checkout" "$closed/kept"
echo readable >"$checkout/file"
echo before >"$closed/kept/note"
chmod 0644 "$checkout/file"
chmod 0700 "$closed"
# By the whole path, as the tests name the checkout's files. (The scope's
# status is not looked at: tests running beside this one may add users.)
others_read() {
  (cd "$checkout" && CHECKOUT=$checkout CLOSED=$closed scope bash -c '
    setpriv --reuid=65534 --regid=65534 --clear-groups cat "$CHECKOUT/file" &&
      grep -qx before "$CLOSED/kept/note" && echo after >"$CLOSED/kept/note"') || true
  grep -qx readable "$work/scope.log"
}
check closed_folder_passable others_read
check closed_folder_writes_reach_the_machine grep -qx after "$closed/kept/note"
check closed_folder_stays_closed [ "$(stat -c %a "$closed")" = 700 ]
# The caller's home, as the scope sees it: outside the run's /tmp. The
# package cache's place follows it (not a scope's around this test). The
# scope's status is not looked at here either: what the home check needs
# is in its log.
real_home=$(mktemp -d /var/tmp/orvo-suite-scope-home.XXXXXX)
unset ORVO_CLEAN_ROOT_CACHE
mkdir -p "$real_home/.config"
in_own_home() {
  HOME=$real_home XDG_CONFIG_HOME=$real_home/.config scope bash -c '
    [ "$HOME" != "$REAL" ] && [ -z "${XDG_CONFIG_HOME:-}" ] && touch "$HOME/.bash_history" && echo "own $HOME"' || true
  own=$(sed -n 's/^own //p' "$work/scope.log")
  [ -n "$own" ] && [ ! -e "$own" ] && [ ! -e "$real_home/.bash_history" ]
}
REAL=$real_home check own_home_given in_own_home
writes_listed() {
  ! HOME=$real_home scope bash -c 'mkdir -p "$0/.config/autostart" "$ORVO_CLEAN_ROOT_CACHE" &&
    touch "$0/.config/autostart/orvo.desktop" "$ORVO_CLEAN_ROOT_CACHE/root.tar"' "$real_home" &&
    grep -qx "left behind: $real_home/.config/autostart" "$work/scope.log" &&
    [ -e "$real_home/.cache/orvo/clean-root/root.tar" ] && ! grep -q "left behind: $real_home/.cache" "$work/scope.log"
}
check real_home_writes_listed writes_listed
# A user the command added and left is listed; one whose owner still runs
# (as another run's test user would be) is not.
left_user=orvoscope$$
users_listed() {
  ! scope bash -c 'flock /etc useradd -M -s /usr/sbin/nologin "$0" && bash "$1" create orvoscopeowned "$2" >/dev/null' \
    "$left_user" "$here/test_users.sh" $$ && grep -qx "left behind: user $left_user" "$work/scope.log" &&
    ! grep -q "left behind: user orvoscopeowned" "$work/scope.log"
}
check added_user_listed users_listed
bash "$here/test_users.sh" remove "orvoscopeowned$$"
[ "$failures" = 0 ] || sed 's/^/suite_scope_test scope: /' "$work/scopes.log"
road_result suite_scope_test
