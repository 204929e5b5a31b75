#!/usr/bin/env bash
# Runs a test command (ctest) and then lists what its tests left behind:
#
#   suite_scope.sh COMMAND...
#
# Left behind counts as: a user added during the run that is not a test user
# of a process still running (tests/support/test_users.sh), a folder in
# /run/user, an entry in /tmp or /dev/shm. Each is printed as "left behind:
# WHAT" and the status is then 1 unless COMMAND failed; test users whose
# test has ended are removed afterwards either way.
#
# As root the command runs in a mount namespace of its own with an empty
# /tmp (a folder of the machine's /tmp bound over it, so files stay on the
# same disk), /dev/shm, /run/user and /run/lock (where tests sharing a folder
# of this /tmp keep their locks), which go when it ends: what is there
# afterwards came from this run and nothing else, even while other runs or
# programs use the machine's folders; XDG_RUNTIME_DIR is root's folder there,
# as in a login session. A checkout or build folder below /tmp stays
# reachable at its place. Without root the machine's /tmp and /dev/shm are
# listed before and after instead. /tmp/.X11-unix, which the first X server
# makes, counts by the sockets left in it.
set -uo pipefail
support=$(cd "$(dirname "$0")" && pwd)
users=$support/test_users.sh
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

# Inside the namespace: the fresh folders, the command, the listing.
if [ -n "${ORVO_SUITE_SCOPE:-}" ]; then
  scratch=$ORVO_SUITE_SCOPE
  kept=() fds=()
  for dir in "$PWD" ${ORVO_SUITE_KEEP:-}; do
    case "$dir/" in /tmp/*) kept+=("$dir") ;; esac
  done
  for dir in "${kept[@]}"; do
    exec {fd}<"$dir"
    fds+=("$fd")
  done
  mount --bind "$scratch" /tmp && chmod 1777 /tmp &&
    mount -t tmpfs -o mode=1777 tmpfs /dev/shm &&
    mkdir -p /run/user && mount -t tmpfs -o mode=0755 tmpfs /run/user &&
    mkdir -p /run/lock && mount -t tmpfs -o mode=1777 tmpfs /run/lock || exit 1
  for i in "${!kept[@]}"; do
    mkdir -p "${kept[$i]}"
    mount --no-canonicalize --bind "/proc/self/fd/${fds[$i]}" "${kept[$i]}"
    eval "exec ${fds[$i]}<&-"
  done
  kept_mounts=" ${kept[*]} "
  # The runtime folder a login session has: without it libraries fall back
  # to folders in /tmp (libpulse's "pulse-*", Qt's "runtime-root").
  mkdir -m 0700 "/run/user/$(id -u)" && export XDG_RUNTIME_DIR="/run/user/$(id -u)"
  "$@"
  status=$?
  left=()
  for path in $(entries /tmp; entries /tmp/.X11-unix); do
    [ "$path" != /tmp/.X11-unix ] || continue
    # A kept folder, or the folder above one that had to be made for it.
    case "$kept_mounts" in *" $path "* | *" $path/"*) continue ;; esac
    left+=("$path")
  done
  # "/run/user/0" is root's own folder, which any root session may have.
  mapfile -t -O "${#left[@]}" left < <(entries /dev/shm; entries /run/user | grep -vx /run/user/0)
  report "${left[@]}"
  [ "${#left[@]}" = 0 ] || [ "$status" != 0 ] || status=1
  exit "$status"
fi

users_before=$(getent passwd | cut -d: -f1 | sort)
status=0
if [ "$(id -u)" = 0 ]; then
  bash "$users" sweep >/dev/null  # left by runs before this one
  users_before=$(getent passwd | cut -d: -f1 | sort)
  scratch=$(mktemp -d /tmp/orvo-suite.XXXXXX) || exit 1
  ORVO_SUITE_SCOPE=$scratch unshare -m --propagation private bash "$0" "$@" || status=$?
  rm -rf "$scratch"
else
  before=$(entries /tmp; entries /dev/shm)
  "$@" || status=$?
  mapfile -t left < <(comm -13 <(echo "$before") <(entries /tmp; entries /dev/shm))
  report "${left[@]}"
  [ "${#left[@]}" = 0 ] || [ "$status" != 0 ] || status=1
fi

mapfile -t new_users < <(comm -13 <(echo "$users_before") <(getent passwd | cut -d: -f1 | sort) |
  comm -23 - <(running_test_users))
report "${new_users[@]/#/user }"
[ "${#new_users[@]}" = 0 ] || [ "$status" != 0 ] || status=1
[ "$(id -u)" != 0 ] || bash "$users" sweep >/dev/null
exit "$status"
