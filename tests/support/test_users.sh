#!/usr/bin/env bash
# Local users for tests, made and removed safely while many tests run at once.
#
#   test_users.sh create PREFIX OWNER_PID [OWNER_START] [--home DIR]
#       makes a user of its own for the process OWNER_PID (no home folder
#       unless --home, no login shell) and prints its name: PREFIX, the pid
#       and, when that name is taken, a letter. OWNER_START is the owner's
#       start time as /proc/PID/stat gives it; read there when left out (a
#       caller in a pid namespace of its own passes it).
#   test_users.sh remove NAME
#       ends the user's processes, removes the user and its /run/user folder.
#   test_users.sh list
#       lists every test user.
#   test_users.sh stale
#       lists the test users whose owner process has ended.
#   test_users.sh sweep
#       removes those and lists them.
#
# Every test user's comment field says "orvo test user pid=P start=S": the
# process it belongs to, so a user whose test crashed or was killed is found
# and removed later, and a running test's user never is.
#
# useradd and userdel lock the user database with lock files and give up at
# once when another holds them ("cannot lock /etc/passwd; try again later"),
# and two runs at the same moment may pick the same free uid. So every change
# here is made under one flock (on /etc itself, which is always there and
# leaves no lock file behind), and retried while a program that does not
# take it holds the database's own locks.
set -euo pipefail

marker="orvo test user"

# Field 22 of /proc/PID/stat, the start time in clock ticks since boot: with
# the pid, it names one process even after the pid is reused.
start_time() {  # pid
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  set -- $stat
  echo "${20}"
}

owner_alive() {  # pid start
  [ "$(start_time "$1" 2>/dev/null)" = "$2" ]
}

# Runs a user-database command under the shared lock, again while the
# database's own lock is held by a program that does not take ours. Its
# messages are left in $output.
locked_retry() {  # command...
  local attempt status
  for attempt in $(seq 300); do
    status=0
    output=$(flock /etc "$@" 2>&1) || status=$?
    [ "$status" = 0 ] && return 0
    case $output in *lock*) sleep 0.1 ;; *) break ;; esac
  done
  return "$status"
}
output=

# "NAME PID START" for every test user.
test_users() {
  getent passwd | awk -F: -v m="$marker" 'index($5, m " pid=") == 1 {
    split(substr($5, length(m) + 2), f, " "); sub("pid=", "", f[1]); sub("start=", "", f[2]); print $1, f[1], f[2] }'
}

stale_users() {
  local name pid start
  test_users | while read -r name pid start; do
    owner_alive "$pid" "$start" || echo "$name"
  done
}

remove_user() {  # name
  local name=$1 uid
  uid=$(id -u "$name" 2>/dev/null) || return 0
  [ "$uid" != 0 ] || { echo "test_users: refusing to remove $name (uid 0)" >&2; return 1; }
  # userdel refuses a user with running processes: a test's daemons (tmux,
  # dbus-daemon, PulseAudio) may outlive it.
  local attempt
  for attempt in 1 2 3 4 5; do
    pkill -KILL -U "$uid" 2>/dev/null || true
    pkill -KILL -u "$uid" 2>/dev/null || true
    pgrep -U "$uid" >/dev/null 2>&1 || pgrep -u "$uid" >/dev/null 2>&1 || break
    sleep 0.1
  done
  local status=0
  locked_retry userdel "$name" || status=$?
  # 6: removed meanwhile.
  [ "$status" = 0 ] || [ "$status" = 6 ] || { printf '%s\n' "$output" >&2; return "$status"; }
  if [ -d "/run/user/$uid" ] && [ "$(stat -c %u "/run/user/$uid")" = "$uid" ]; then
    rm -rf "/run/user/$uid"
  fi
}

create_user() {  # prefix owner-pid [owner-start] [--home dir]
  local prefix=$1 pid=$2 start= home=()
  shift 2
  if [ $# -gt 0 ] && [ "$1" != --home ]; then start=$1; shift; fi
  if [ $# -ge 2 ] && [ "$1" = --home ]; then home=(--home-dir "$2"); fi
  [ -n "$start" ] || start=$(start_time "$pid") || { echo "test_users: no process $pid" >&2; return 1; }
  local suffix name entry comment status
  for suffix in "" a b c d e f g h i j k l m n o p q r s t u v w x y z; do
    name=$prefix$pid$suffix
    if entry=$(getent passwd "$name"); then
      # Left by an ended process whose pid this one now has: taken over.
      comment=$(cut -d: -f5 <<<"$entry")
      case $comment in
        "$marker pid=$pid "*) owner_alive "$pid" "${comment##*start=}" || remove_user "$name" ;;
      esac
      getent passwd "$name" >/dev/null && continue
    fi
    status=0
    locked_retry useradd --no-create-home "${home[@]}" --shell /usr/sbin/nologin \
      --comment "$marker pid=$pid start=$start" "$name" || status=$?
    [ "$status" = 0 ] && { echo "$name"; return 0; }
    [ "$status" = 9 ] || { printf '%s\n' "$output" >&2; return "$status"; }  # 9: name taken meanwhile
  done
  echo "test_users: no free name for $prefix$pid" >&2
  return 1
}

command=${1:-}
shift || true
case $command in
  create) create_user "$@" ;;
  remove) remove_user "$@" ;;
  list) test_users | cut -d' ' -f1 ;;
  stale) stale_users ;;
  sweep) stale_users | while read -r name; do remove_user "$name" && echo "$name"; done ;;
  *) echo "usage: test_users.sh create PREFIX OWNER_PID [OWNER_START] [--home DIR] | remove NAME | list | stale | sweep" >&2
     exit 2 ;;
esac
