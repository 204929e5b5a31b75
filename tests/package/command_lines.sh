#!/usr/bin/env bash
# Every program of the installation answers --help and --version with exit 0
# and refuses an option it does not take with one line and a non-zero exit,
# before it starts anything (here: no desktop, no bus, no service socket).
# The web-view host and CodecScout take exactly the command line their
# callers give them and refuse every other one, --help and --version too,
# with their usage line and exit 2.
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
road_enter_when_root ORVO_COMMAND_LINES_NAMESPACE "$0" "$build"
if [ "$(id -u)" = 0 ]; then
  road_fresh_tmp "$build"
  road_tmpfs /run /var/lib/Hollin /dev/shm /opt/orvo
  road_root_home
fi

bin=$build/bin
version=$(sed -n 's/^project(orvo VERSION \([0-9.]*\) .*/\1/p' "$road_repo/CMakeLists.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# Runs PROGRAM ARGS... with nothing of this session's around it; leaves
# status, out and err behind.
run() {
  env -i PATH=/usr/bin:/bin HOME="$scratch" timeout 20 "$bin/$1" "${@:2}" >"$scratch/out" 2>"$scratch/err"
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

for program in orvo orvo_server orvo_service orvo_healthd orvo-cli termlink Upgrade; do
  run "$program" --help
  check "$program --help" [ "$status" = 0 ]
  check "$program --help says its usage" grep -qiE "^usage: $program( |$)" <<<"$out"
  run "$program" --version
  check "$program --version" [ "$status" = 0 ]
  check "$program --version names $version" grep -qF "$version" <<<"$out"
  run "$program" --no-such-option
  check "$program --no-such-option fails" [ "$status" != 0 -a "$status" != 124 ]
  # One line, and at most a pointer to --help after it (as CLI11 gives it).
  check "$program --no-such-option says so in one line" \
    [ "$(lines "$err")" = 1 -o "$(lines "$err")" = 2 -a "$(sed -n 2p <<<"$err" | grep -c -- --help)" = 1 ]
  check "$program --no-such-option names it" grep -qF -- "--no-such-option" <<<"$(head -n 1 <<<"$err")"
done
for program in orvo_webview_host CodecScout; do
  for option in --help --version --no-such-option; do
    run "$program" "$option"
    check "$program $option gives its usage line" refused_with_usage "$program"
  done
done

[ $failed = 0 ] && echo "command_lines result=passed" || echo "command_lines result=failed"
exit $failed
