#!/usr/bin/env bash
# Every program of the installation answers --help and --version with exit 0
# and refuses an option it does not take with one line and a non-zero exit,
# before it starts anything (here: no desktop, no bus, no service socket).
# The web-view host and CodecScout take exactly the command line their
# callers give them and refuse every other one, --help and --version too,
# with their usage line and exit 2. Run as root first, then (as root) again
# as a user, who then finds the log folders root's: standard error carries
# only what the command means to say, and orvo-cli logs to the user's own
# folder.
#
#   tests/package/command_lines.sh BUILD_DIR
#
# Prints one line per check and "command_lines result=passed|failed" last.
#
# Run by root, the programs run in namespaces of their own, on a /tmp, /run,
# /dev/shm, /var/lib/Hollin, /opt/orvo and root's home of this run: a
# program that starts for real instead of answering (the root server and
# the watch daemon make their data folder and a shared-memory record) leaves
# nothing on the machine, and whatever it started ends with the run.
set -uo pipefail

build=$(cd "${1:?usage: command_lines.sh BUILD_DIR}" && pwd)
. "$(dirname "$0")/../support/road.sh"
road_enter_when_root command_lines orvocl ORVO_COMMAND_LINES_NAMESPACE "$0" "$build"
if [ "$(id -u)" = 0 ]; then
  road_fresh_tmp "$build"
  road_tmpfs /run /var/lib/Hollin /dev/shm /opt/orvo
  road_root_home
fi

bin=$build/bin
version=$(sed -n 's/^project(orvo VERSION \([0-9.]*\) .*/\1/p' "$road_repo/CMakeLists.txt")
scratch=$(mktemp -d)
chmod 0755 "$scratch"  # the user passes through to root's log folders
trap 'rm -rf "$scratch"' EXIT
failed=0
programs=(orvo orvo_server orvo_service orvo_healthd orvo-cli termlink Upgrade)

# Runs PROGRAM ARGS... with nothing of this session's around it, its log
# folders in the scratch folder, as root or (with as_user set) as the test
# user in its own home; leaves status, out and err behind.
as_user=
run() {
  local home=$scratch prefix=()
  if [ -n "$as_user" ]; then home=$scratch/home prefix=(setpriv --reuid="$user" --regid="$user" --clear-groups); fi
  env -i PATH=/usr/bin:/bin HOME="$home" ZRB_LOG_ROOT="$scratch/log" "${prefix[@]}" \
    timeout 20 "$bin/$1" "${@:2}" >"$scratch/out" 2>"$scratch/err"
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

check() {  # name condition...
  local name=$1
  shift
  if "$@"; then echo "ok $name"; else echo "FAILED $name (status $status, out '${out:0:200}', err '${err:0:200}')"; failed=1; fi
}

refused_with_usage() {  # program
  [ "$status" = 2 ] && [ -z "$out" ] && [ "$(lines "$err")" = 1 ] && grep -q "usage: $1 " <<<"$err"
}

lines() { [ -n "$1" ] && printf '%s\n' "$1" | wc -l || echo 0; }

one_refusal_line() {
  [ "$(lines "$err")" = 1 -o "$(lines "$err")" = 2 -a "$(sed -n 2p <<<"$err" | grep -c -- --help)" = 1 ]
}

for program in "${programs[@]}"; do
  run "$program" --help
  check "$program --help" [ "$status" = 0 ]
  check "$program --help says its usage" grep -qiE "^usage: $program( |$)" <<<"$out"
  run "$program" --version
  check "$program --version" [ "$status" = 0 ]
  check "$program --version names $version" grep -qF "$version" <<<"$out"
  run "$program" --no-such-option
  check "$program --no-such-option fails" [ "$status" != 0 -a "$status" != 124 ]
  # One line, and at most a pointer to --help after it (as CLI11 gives it).
  check "$program --no-such-option says so in one line" one_refusal_line
  check "$program --no-such-option names it" grep -qF -- "--no-such-option" <<<"$(head -n 1 <<<"$err")"
done
for program in orvo_webview_host CodecScout; do
  for option in --help --version --no-such-option; do
    run "$program" "$option"
    check "$program $option gives its usage line" refused_with_usage "$program"
  done
done

# As a user, after root: nothing on standard error but the one refusal.
if [ "$(id -u)" = 0 ]; then
  run orvo-cli device list  # root's folders, as an installation has them once root ran it
  user=$ORVO_ROAD_USER  # the run's own, made outside its namespaces
  install -d -o "$user" -g "$(id -g "$user")" "$scratch/home"
  as_user=1
  for program in "${programs[@]}"; do
    for option in --help --version; do
      run "$program" "$option"
      check "$program $option as a user after root" [ "$status" = 0 -a -z "$err" ]
    done
    run "$program" --no-such-option
    check "$program --no-such-option as a user after root: its one line" one_refusal_line
  done
  for program in orvo_webview_host CodecScout; do
    for option in --help --version --no-such-option; do
      run "$program" "$option"
      check "$program $option as a user after root gives its usage line" refused_with_usage "$program"
    done
  done
  # Without a running client the command says so, and says nothing else.
  run orvo-cli device list
  check "orvo-cli device list as a user after root fails" [ "$status" != 0 -a "$status" != 124 ]
  check "orvo-cli device list as a user after root: no log lines" \
    [ -z "$(grep -E '^\[log\]|^\[[0-9:.]+ [A-Z] |result=' <<<"$err")" ]
  check "orvo-cli logs to the user's own folder" \
    [ -n "$(find "$scratch/home/.local/state/orvo/log/orvo-cli/log" -name '*.slog' -user "$user" 2>/dev/null)" ]
  as_user=
fi

[ $failed = 0 ] && echo "command_lines result=passed" || echo "command_lines result=failed"
exit $failed
