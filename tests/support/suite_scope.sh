#!/usr/bin/env bash
# Runs a test command (ctest) and then lists what its tests left behind:
#
#   suite_scope.sh COMMAND...
#
# Left behind counts as: a process started by the command that still runs
# when it has ended (it is then ended), a user added during the run that is
# not a test user of a process still running (tests/support/test_users.sh),
# a folder in /run/user, an entry in /tmp or /dev/shm, a file or folder
# that appeared in the user's real home (an entry of it, or of its XDG base
# folders down to four levels). Each is printed as
# "left behind: WHAT" and the status is then 1 unless COMMAND failed; test
# users whose test has ended are removed afterwards either way. The command
# runs below a child subreaper: a process that left its parent (a daemon
# that forked twice, started a session of its own or changed its user) is
# still found among the run's.
#
# As root the command runs in a mount namespace of its own with an empty
# /tmp (a folder of the machine's /tmp bound over it, so files stay on the
# same disk), /dev/shm, /run/user and /run/lock (where tests sharing a folder
# of this /tmp keep their locks), which go when it ends: what is there
# afterwards came from this run and nothing else, even while other runs or
# programs use the machine's folders; XDG_RUNTIME_DIR is root's folder there,
# as in a login session. The checkout (the working folder) and the build
# tree (ORVO_SUITE_KEEP) stay reachable at their places, wherever they lie;
# a folder above them that only its owner may pass (a clone in root's home)
# is opened to every user there, as the tests run the build's programs as
# test users (tests/support/kept_folders.sh). Without root the machine's /tmp and /dev/shm are
# listed before and after instead. /tmp/.X11-unix, which the first X server
# makes, counts by the sockets left in it.
#
# With ORVO_SUITE_READ_ONLY_ROOT=1 (root only; the mutation runner sets it)
# the root file system is read-only in that namespace but for the folders
# the tests and their programs write to: /etc (test users), /var, /run, the
# homes, and the kept folders. A wrong line under test can then neither
# change / itself nor the installed system.
#
# Root or not, the command gets a home of its own: HOME is a fresh folder
# in /tmp that goes when the run ends, and XDG_CONFIG_HOME,
# XDG_DATA_HOME, XDG_CACHE_HOME and XDG_STATE_HOME are unset, so what the
# tests and the programs they start keep for the user lands there. The real
# home is listed before and after, as it may still be reached by its path;
# what the run may keep there on purpose is not counted: the kept folders
# and the package test's cache of a clean system (ORVO_CLEAN_ROOT_CACHE,
# which is set to its place in the real home, tests/package/clean_system.sh).
set -uo pipefail
support=$(cd "$(dirname "$0")" && pwd)
users=$support/test_users.sh
. "$support/kept_folders.sh"
[ $# -gt 0 ] || { echo "usage: suite_scope.sh COMMAND..." >&2; exit 2; }

# Entries of FOLDER, one a line, as "FOLDER/NAME".
entries() {  # folder
  find "$1" -mindepth 1 -maxdepth 1 -printf '%p\n' 2>/dev/null | sort
}

# The test users whose test is still running: another run's, not ours.
running_test_users() {
  comm -23 <(bash "$users" list | sort) <(bash "$users" stale | sort)
}

report() {  # what...
  local what
  for what in "$@"; do echo "left behind: $what"; done
}

# The processes below this shell that still run, as "PID COMMAND LINE",
# but for the one listing them: the command's, and orphans of it, which
# come to this shell (a child subreaper) however they were started.
running_descendants() {
  local self=$BASHPID stat pid rest ppid state
  local -A children=()
  for stat in /proc/[0-9]*/stat; do
    { read -r stat <"$stat"; } 2>/dev/null || continue
    pid=${stat%% *}
    rest=${stat##*) }
    read -r state ppid _ <<<"$rest"
    [ "$state" != Z ] && [ "$pid" != "$self" ] || continue
    children[$ppid]+=" $pid"
  done
  local queue=($$) next
  while [ ${#queue[@]} -gt 0 ]; do
    next=${queue[0]}
    queue=("${queue[@]:1}")
    for pid in ${children[$next]:-}; do
      queue+=("$pid")
      echo "$pid $(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null | cut -c1-160)"
    done
  done
}

# Lists what still runs of the command and ends it: TERM, then KILL for
# what stays. Fails when something ran.
end_left_processes() {
  local left round
  left=$(running_descendants)
  [ -n "$left" ] || return 0
  while read -r line; do report "process $line"; done <<<"$left"
  for round in 1 2 3 4 5 6 7 8 9 10; do
    # shellcheck disable=SC2046
    kill $([ "$round" -lt 6 ] && echo -TERM || echo -KILL) $(cut -d' ' -f1 <<<"$left") 2>/dev/null
    sleep 0.2
    left=$(running_descendants)
    [ -n "$left" ] || break
  done
  return 1
}

# Runs COMMAND as this shell's child, this shell being the subreaper of
# everything below it, then ends what it left running. Status: the
# command's, or 1 when it passed and left processes.
run_reaped() {  # command...
  local status=0
  "$@" || status=$?
  end_left_processes || [ "$status" != 0 ] || status=1
  return "$status"
}

# Makes this process (same pid, same arguments) a child subreaper before it
# goes on: orphans of the command then come here instead of to init.
become_subreaper() {  # script args...
  [ "${ORVO_SUITE_REAPER:-}" = $$ ] && return 0
  exec env ORVO_SUITE_REAPER=$$ /usr/bin/python3 -c '
import ctypes, os, sys
PR_SET_CHILD_SUBREAPER = 36
if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.exit("suite_scope: cannot become a subreaper: " + os.strerror(ctypes.get_errno()))
os.execv("/bin/bash", ["bash"] + sys.argv[1:])' "$@"
}

# The user's real home and its XDG base folders, one a line (the base
# folders that lie outside the home too).
real_home_folders() {
  local home=$1
  printf '%s\n' "$home"
  printf '%s\n' "${XDG_CONFIG_HOME:-$home/.config}" "${XDG_DATA_HOME:-$home/.local/share}" \
    "${XDG_CACHE_HOME:-$home/.cache}" "${XDG_STATE_HOME:-$home/.local/state}"
}

# What lies in the real home: its entries, and its base folders' down to
# four levels (the depth of a program's data file there), one a line, sorted.
real_home_listing() {  # home base-folders...
  local home=$1 dir
  shift
  {
    find "$home" -mindepth 1 -maxdepth 1 -printf '%p\n' 2>/dev/null
    for dir in "$@"; do find "$dir" -mindepth 1 -maxdepth 4 -printf '%p\n' 2>/dev/null; done
  } | LC_ALL=C sort -u
}

# The paths new in the real home's listing but for those below another new
# one, a kept folder or a folder above one, and what the run keeps there on
# purpose (ORVO_CLEAN_ROOT_CACHE, what is below it and the folders above it).
new_in_real_home() {  # before-listing kept...
  local before=$1 path dir tops=()
  shift
  while IFS= read -r path; do
    for dir in "${tops[@]}"; do
      case "$path/" in "$dir"/*) continue 2 ;; esac
    done
    for dir in "$@" "$ORVO_CLEAN_ROOT_CACHE"; do
      case "$dir/" in "$path"/*) continue 2 ;; esac
      case "$path/" in "$dir"/*) continue 2 ;; esac
    done
    tops+=("$path")
    echo "$path"
  done < <(LC_ALL=C comm -13 <(echo "$before") <(real_home_listing "${real_home[@]}"))
}

# A home of the run's own in this /tmp, and the XDG base folders below it.
use_own_home() {
  own_home=$(mktemp -d /tmp/orvo-suite-home.XXXXXX) || return 1
  export HOME=$own_home
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
}

# The folders to keep at their places: the working folder (the checkout)
# and ORVO_SUITE_KEEP (the build tree), one a line.
kept_folders() {
  printf '%s\n' "$PWD"
  [ -z "${ORVO_SUITE_KEEP:-}" ] || printf '%s\n' "$ORVO_SUITE_KEEP"
}

# Binds each writable folder that lies on the root mount over itself, then
# makes the root mount read-only (in this namespace only).
read_only_root() {  # kept...
  local dir
  for dir in /etc /var /run /home /root "$@"; do
    [ -d "$dir" ] && [ "$(findmnt -n -o TARGET --target "$dir")" = / ] || continue
    mount --rbind "$dir" "$dir" || return 1
  done
  mount -o remount,bind,ro /
}

# Inside the namespace: the fresh folders, the command, the listing.
if [ -n "${ORVO_SUITE_SCOPE:-}" ]; then
  become_subreaper "$0" "$@"
  # Not for the tests: one that runs this script again gets a scope of its own.
  scratch=$ORVO_SUITE_SCOPE
  unset ORVO_SUITE_SCOPE ORVO_SUITE_REAPER
  mapfile -t kept < <(kept_folders)
  mount_keeping /tmp --bind "$scratch" -- "${kept[@]}" && chmod 1777 /tmp &&
    mount -t tmpfs -o mode=1777 tmpfs /dev/shm &&
    mkdir -p /run/user && mount -t tmpfs -o mode=0755 tmpfs /run/user &&
    mkdir -p /run/lock && mount -t tmpfs -o mode=1777 tmpfs /run/lock || exit 1
  # The tests run the build's programs as test users: a folder on the way
  # that only its owner may pass (a clone in root's home) is opened here.
  for dir in "${kept[@]}"; do
    while closed=$(closed_folder_above "$dir"); do open_folder "$closed" || exit 1; done
  done
  if [ "${ORVO_SUITE_READ_ONLY_ROOT:-}" = 1 ]; then read_only_root "${kept[@]}" || exit 1; fi
  # The runtime folder a login session has: without it libraries fall back
  # to folders in /tmp (libpulse's "pulse-*", Qt's "runtime-root").
  mkdir -m 0700 "/run/user/$(id -u)" && export XDG_RUNTIME_DIR="/run/user/$(id -u)"
  use_own_home || exit 1
  run_reaped "$@"
  status=$?
  left=()
  while IFS= read -r path; do
    [ "$path" != /tmp/.X11-unix ] && [ "$path" != "$own_home" ] || continue
    # A kept folder, or a folder above one that had to be made for it.
    for dir in "${kept[@]}"; do
      case "$dir/" in "$path"/*) continue 2 ;; esac
    done
    left+=("$path")
  done < <(entries /tmp; entries /tmp/.X11-unix)
  # "/run/user/0" is root's own folder, which any root session may have.
  mapfile -t -O "${#left[@]}" left < <(entries /dev/shm; entries /run/user | grep -vx /run/user/0)
  report "${left[@]}"
  [ "${#left[@]}" = 0 ] || [ "$status" != 0 ] || status=1
  exit "$status"
fi

users_before=$(getent passwd | cut -d: -f1 | sort)
status=0
mapfile -t real_home < <(real_home_folders "${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}")
export ORVO_CLEAN_ROOT_CACHE=${ORVO_CLEAN_ROOT_CACHE:-${real_home[3]}/orvo/clean-root}
home_before=$(real_home_listing "${real_home[@]}")
if [ "$(id -u)" = 0 ]; then
  bash "$users" sweep >/dev/null  # left by runs before this one
  users_before=$(getent passwd | cut -d: -f1 | sort)
  scratch=$(mktemp -d /tmp/orvo-suite.XXXXXX) || exit 1
  ORVO_SUITE_SCOPE=$scratch unshare -m --propagation private bash "$0" "$@" || status=$?
  rm -rf "$scratch"
else
  become_subreaper "$0" "$@"
  unset ORVO_SUITE_REAPER
  use_own_home || exit 1
  before=$(entries /tmp; entries /dev/shm)
  run_reaped "$@" || status=$?
  mapfile -t left < <(comm -13 <(echo "$before") <(entries /tmp; entries /dev/shm))
  report "${left[@]}"
  [ "${#left[@]}" = 0 ] || [ "$status" != 0 ] || status=1
  rm -rf "$own_home"
fi

mapfile -t kept < <(kept_folders)
mapfile -t in_home < <(new_in_real_home "$home_before" "${kept[@]}")
report "${in_home[@]}"
[ "${#in_home[@]}" = 0 ] || [ "$status" != 0 ] || status=1

# Users that came during the run, and of those the ones still there that no
# running test owns. Read one after the other, as runs beside this one add
# and remove their users meanwhile: a user listed as new and removed before
# the running ones are read is gone at the last look, not left.
mapfile -t added < <(comm -13 <(echo "$users_before") <(getent passwd | cut -d: -f1 | sort))
running=$(running_test_users | sort)
new_users=()
for name in "${added[@]}"; do
  getent passwd "$name" >/dev/null && ! grep -qxF "$name" <<<"$running" && new_users+=("$name")
done
report "${new_users[@]/#/user }"
[ "${#new_users[@]}" = 0 ] || [ "$status" != 0 ] || status=1
[ "$(id -u)" != 0 ] || bash "$users" sweep >/dev/null
exit "$status"
