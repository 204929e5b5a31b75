#!/usr/bin/env bash
# The Debian package, installed for real, as root:
#
#   tests/package/package_test.sh BUILD_DIR
#
# Builds the .deb from the build tree (scripts/package --no-build), runs
# lintian and desktop-file-validate on it and, in
# private mount, network and process namespaces, installs it with dpkg -i
# over tmpfs copies of dpkg's database and of the folders the package
# writes to. Checks what dpkg lists, owners and modes, the units with
# systemd-analyze verify, the socket's enablement; starts the service from
# the unit's own ExecStart line under systemd-socket-activate (systemd is
# not PID 1 here) with logind's mock holding the test user's session on an
# Xvfb display, asks it "ENSURE" as the installed client, starts the
# autostart entry's Exec line as that user and waits for orvo's window to
# map; has the upgrade program fetch a newer package over HTTPS and the
# service install it through a systemd-run stand-in (a package whose bytes
# differ from the digest is refused); then purges the package and checks
# that nothing of it is left.
# Prints one line per check and "package_test result=passed|failed" last;
# ORVO_PACKAGE_LOGS=DIR keeps the logs there.
set -euo pipefail

build_dir=$(cd "${1:?usage: package_test.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"

road_enter package_test ORVO_PACKAGE_NAMESPACE "$0" "$@"
# Under a read-only root (tests/support/suite_scope.sh) dpkg could not try
# to remove /opt, an empty mount point by then, which it does on purge:
# writable again in this run's own mount namespace, where every folder the
# package touches is a copy anyway.
if findmnt -n -o OPTIONS / | grep -qE '(^|,)ro(,|$)'; then mount -o remount,bind,rw /; fi
road_user
[ -n "${ORVO_PACKAGE_LOGS:-}" ] && mkdir -p "$ORVO_PACKAGE_LOGS" && ORVO_PACKAGE_LOGS=$(cd "$ORVO_PACKAGE_LOGS" && pwd)
road_private_tmp "$repo" "$build_dir" "${ORVO_PACKAGE_LOGS:-}"
cleanup() {
  local status=$?
  road_stop_all
  if [ -n "${ORVO_PACKAGE_LOGS:-}" ]; then
    mkdir -p "$ORVO_PACKAGE_LOGS"
    rm -rf "$ORVO_PACKAGE_LOGS/road"
    cp -r "$work/logs" "$ORVO_PACKAGE_LOGS/road" 2>/dev/null || true
    for folder in "$work"/client-logs/*/log/; do
      [ -d "$folder" ] && road_read_log "$folder" >"$ORVO_PACKAGE_LOGS/$(basename "$(dirname "$folder")").log" 2>&1
    done
  fi
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

deb=$("$repo/scripts/package" --no-build "$build_dir" "$work/package" | tail -1)
check deb_built test -s "$deb"

# ---- A machine of this run: dpkg's database and the system folders the
# package writes to are tmpfs copies of the real ones; its own folders, /run,
# /opt, /dev/shm, the logs and the homes start empty.
shadow() {  # folder: its content now, on a tmpfs of this run
  local folder=$1 copy
  copy=$(mktemp -d "$work/shadow.XXXXXX")
  [ -d "$folder" ] && cp -a "$folder/." "$copy/"
  road_tmpfs "$folder"
  cp -a "$copy/." "$folder/"
  rm -rf "$copy"
}
for folder in /var/lib/dpkg /etc/systemd/system /var/lib/systemd /lib/systemd/system /etc/xdg/autostart; do
  shadow "$folder"
done
road_tmpfs /var/log /opt /var/lib/Hollin /run /dev/shm
road_root_home
road_private_home
# /usr, where the package puts its links, menu entry, icons, manual pages
# and /usr/lib/orvo, and /var/cache, where dpkg's triggers for them rebuild
# the manual's index: as they are, with what changes kept on a tmpfs. A run
# beside this one installs and purges the same paths, and no change may
# reach the machine's own (the triggers rewrite the menu's and the icons'
# caches there too). A tmpfs copy would not do: the package's folders must
# be able to go as dpkg removes them.
overlay() {  # folder
  local changes
  changes=$(mktemp -d /tmp/orvo-overlay.XXXXXX)
  mount -t tmpfs -o mode=0755 tmpfs "$changes"
  mkdir "$changes/upper" "$changes/work"
  mount -t overlay overlay -o "lowerdir=$1,upperdir=$changes/upper,workdir=$changes/work" "$1"
}
overlay /usr
overlay /var/cache
mkdir -p /run/lock "/run/user/$uid"
chown "$uid:$gid" "/run/user/$uid"
chmod 0700 "/run/user/$uid"

# ---- Install.
install_deb() { dpkg -i "$deb" >"$work/logs/dpkg-install.log" 2>&1; }
check dpkg_install install_deb
listed=$(dpkg -L orvo)
expected=(
  /opt/orvo/bin/orvo /opt/orvo/bin/orvo_service /opt/orvo/bin/orvo_server /opt/orvo/bin/orvo_healthd
  /opt/orvo/bin/orvo-cli /opt/orvo/bin/termlink /opt/orvo/bin/orvo_webview_host /opt/orvo/bin/CodecScout
  /opt/orvo/bin/Upgrade
  /opt/orvo/bin/libzodizazuvov.so /opt/orvo/bin/streamer-config.json /opt/orvo/bin/terminal-launcher/xdg-terminal-exec
  /opt/orvo/libexec/tmux /opt/orvo/libexec/fusermount3 /opt/orvo/share/terminfo/x/xterm-256color
  /opt/orvo/share/terminfo/t/tmux-256color /lib/systemd/system/orvo.socket /lib/systemd/system/orvo.service
  /etc/xdg/autostart/orvo.desktop /usr/lib/orvo/orvo-gui-session-start
  /usr/share/applications/orvo.desktop /usr/share/icons/hicolor/48x48/apps/orvo.png
  /usr/share/icons/hicolor/scalable/apps/orvo.svg /usr/share/doc/orvo/copyright /usr/share/doc/orvo/changelog.gz
  /usr/bin/orvo /usr/bin/orvo-cli /usr/share/man/man1/orvo.1.gz /usr/share/man/man1/orvo-cli.1.gz
)
all_listed() {
  local path missing=0
  for path in "${expected[@]}"; do
    grep -qx -- "$path" <<<"$listed" || { echo "not listed: $path" >&2; missing=1; }
  done
  return $missing
}
check dpkg_lists_files all_listed

# Owner, group and mode of every file and folder the package holds.
modes_right() {
  local path want got bad=0
  while IFS= read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || { echo "missing: $path" >&2; bad=1; continue; }
    [ -L "$path" ] && continue
    case "$path" in
      /opt/orvo/bin/orvo* | /opt/orvo/bin/termlink | /opt/orvo/bin/CodecScout | /opt/orvo/bin/crashpad_handler | \
        /opt/orvo/bin/Upgrade | \
        /usr/lib/orvo/orvo-gui-session-start | /opt/orvo/bin/terminal-launcher/xdg-terminal-exec)
        want=755 ;;
      *) [ -d "$path" ] && want=755 || want=644 ;;
    esac
    got=$(stat -c '%a %U %G' "$path")
    if [ -d "$path" ] && [ "$got" != "755 root root" ] && [[ "$path" != /opt/orvo* && "$path" != /usr/lib/orvo* ]]; then
      continue  # a system folder the package shares, as the machine has it
    fi
    [ "$got" = "$want root root" ] || { echo "$path: $got, expected $want root root" >&2; bad=1; }
  done <<<"$listed"
  return $bad
}
check owners_and_modes modes_right
# tmux and fusermount3 are Debian's own, whose updates the installation takes.
check system_tmux [ "$(readlink -f /opt/orvo/libexec/tmux)" = "$(readlink -f /usr/bin/tmux)" ]
check system_fusermount3 [ "$(readlink -f /opt/orvo/libexec/fusermount3)" = "$(readlink -f /usr/bin/fusermount3)" ]
# A user starts the client and the command-line tool by name from a terminal.
for program in orvo orvo-cli; do
  check "path_$program" [ "$(readlink /usr/bin/$program)" = "/opt/orvo/bin/$program" ]
done
check path_version sh -c 'env -i PATH=/usr/bin:/bin orvo --version | grep -qx "orvo $0"' "$(dpkg-query -W -f='${Version}' orvo)"
# The terminals the controlled side's launcher opens, as far as Debian has
# them, are what the package recommends: with another x-terminal-emulator a
# controller's visible terminal would not open.
recommended_terminals() {
  local recommends kind found=0
  recommends=$(dpkg-deb -f "$deb" Recommends)
  for kind in $(sed -n '/^bool isKnownKind/,/^}/p' "$repo/src/server_core/business/terminal/terminal_window_launcher.cpp" |
    grep -o 'kind == "[a-z-]*"' | cut -d'"' -f2); do
    apt-cache show --no-all-versions "$kind" >/dev/null 2>&1 || continue
    found=1
    grep -qE "(^|[ ,|])$kind([ ,|]|$)" <<<"$recommends" || { echo "not recommended: $kind" >&2; return 1; }
  done
  [ $found = 1 ]
}
check recommends_launcher_terminals recommended_terminals
check menu_entry_valid desktop-file-validate /usr/share/applications/orvo.desktop
check autostart_entry_valid desktop-file-validate /etc/xdg/autostart/orvo.desktop

# Debian's own checks of the package: errors and warnings other than those
# the installation's fixed folders under /opt ask for fail it.
lintian_findings() {
  local tags
  lintian --tag-display-limit 0 "$deb" >"$work/logs/lintian.log" 2>&1 || true
  tags=$(sed -n 's/^[EW]: orvo[^:]*: \([a-z0-9-]*\).*/\1/p' "$work/logs/lintian.log" | sort -u |
    grep -vx dir-or-file-in-opt || true)
  [ -z "$tags" ] || { echo "lintian: $tags" >&2; return 1; }
}
if command -v lintian >/dev/null; then
  check lintian lintian_findings
else
  echo "check_lintian result=skipped reason=no_lintian"
fi

# The programs find their libraries, the engine beside them, none in the
# build tree.
libraries_found() {
  local program
  for program in orvo orvo_service orvo_server orvo_healthd orvo-cli termlink orvo_webview_host CodecScout Upgrade; do
    if grep -q "not found\|$build_dir" <<<"$(ldd "/opt/orvo/bin/$program")"; then
      echo "$program: $(ldd "/opt/orvo/bin/$program" | grep "not found\|$build_dir")" >&2
      return 1
    fi
  done
  grep -qF "libzodizazuvov.so => /opt/orvo/bin/libzodizazuvov.so" <<<"$(ldd /opt/orvo/bin/orvo)"
}
check libraries libraries_found

if command -v systemd-analyze >/dev/null; then
  check units_verify systemd-analyze verify /lib/systemd/system/orvo.socket /lib/systemd/system/orvo.service
else
  echo "check_units_verify result=skipped reason=no_systemd_analyze"
fi
check socket_enabled test -L /etc/systemd/system/sockets.target.wants/orvo.socket
check socket_path grep -qx "ListenStream=/run/orvo-control.sock" /lib/systemd/system/orvo.socket

# ---- The service as systemd would start it: the unit's ExecStart on the
# socket unit's path, the socket's mode as the socket unit sets it.
# The desktop: its X authority belongs to the user, as a display manager
# leaves it; a tray host shows the icon of a client started in the background.
mkdir -p "$work/xauth"
chmod 0755 "$work/xauth"
xauthority="$work/xauth/Xauthority"
install -m 0600 -o "$uid" -g "$gid" /dev/null "$xauthority"
start xvfb Xvfb :99 -screen 0 1280x800x24 -nolisten tcp -noreset -auth "$xauthority"
wait_for 10 test -S /tmp/.X11-unix/X99
start openbox as_user env DISPLAY=:99 XAUTHORITY="$xauthority" HOME="$home" openbox
start trayer as_user env DISPLAY=:99 XAUTHORITY="$xauthority" HOME="$home" trayer --edge top --align right \
  --widthtype request --height 24
road_buses :99 "$xauthority"
road_log_key package-test
exec_start=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/orvo.service)
listen=$(sed -n 's/^ListenStream=//p' /lib/systemd/system/orvo.socket)
socket_mode=$(sed -n 's/^SocketMode=//p' /lib/systemd/system/orvo.socket)
# shellcheck disable=SC2086
start service systemd-socket-activate -E DBUS_SYSTEM_BUS_ADDRESS -E ZRB_LOG_PUBLIC_KEY_FILE -E ZRB_LOG_KEY_ID \
  -l "$listen" $exec_start
wait_for 10 unix_socket_listens "$listen" "${pids[-1]}"
chmod "$socket_mode" "$listen"

# The service answers only the client of its own folder (or root's): this
# asks as a program at the installed client's path.
mount --bind "$(command -v socat)" /opt/orvo/bin/orvo
ensure_answer=$(printf 'ENSURE\n' | timeout 60 /opt/orvo/bin/orvo -t 50 - "UNIX-CONNECT:$listen" 2>/dev/null || true)
umount /opt/orvo/bin/orvo
check ensure_ok [ "$ensure_answer" = OK ]
other_answer=$(printf 'ENSURE\n' | timeout 60 socat -t 50 - "UNIX-CONNECT:$listen" 2>/dev/null || true)
check ensure_refused_for_others [ -z "$other_answer" ]

# ---- The autostart entry, started as a session manager would: its Exec
# line, as the user, on the display.
exec_line=$(sed -n 's/^Exec=//p' /etc/xdg/autostart/orvo.desktop)
client_logs="$work/client-logs"
install -d -m 0700 -o "$uid" -g "$gid" "$client_logs" "$home/data" "$home/config"
# shellcheck disable=SC2086
start autostart as_user env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:99 XAUTHORITY="$xauthority" NO_AT_BRIDGE=1 \
  ZRB_LOG_ROOT="$client_logs" ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=package-test \
  $exec_line
client=${pids[-1]}
# Started in the background ("--auto-run"), the client maps its tray icon.
orvo_window_mapped() { DISPLAY=:99 XAUTHORITY="$xauthority" xdotool search --onlyvisible --class '^orvo$' >/dev/null 2>&1; }
check autostart_window wait_for 60 orvo_window_mapped
check autostart_is_orvo [ "$(readlink /proc/"$client"/exe)" = /opt/orvo/bin/orvo ]
client_logged() { road_log_has "$client_logs/client/log" "$1"; }
check client_ensure_accepted wait_for 20 client_logged "client_service_request result=accepted"
# ---- The upgrade path, as the client drives it: "Upgrade prepare" as the
# user fetches a newer package over HTTPS into the upgrade folder the
# service made; an UPGRADE request (here from "Upgrade install", which the
# service admits as the upgrade program of its folder) has the service
# start "Upgrade service-install" as root through systemd-run, which
# installs the package with dpkg. systemd-run is a stand-in here (systemd
# is not PID 1): it runs the unit's program and waits for its readiness.
version=$(dpkg-query -W -f='${Version}' orvo)
next_version=${version%.*}.$((${version##*.} + 1))
next_root="$work/next-root"
dpkg-deb -R "$deb" "$next_root"
sed -i "s/^Version: .*/Version: $next_version/" "$next_root/DEBIAN/control"
next_name="orvo_${next_version}_$(dpkg --print-architecture).deb"
mkdir -p "$work/site"
dpkg-deb --root-owner-group -Zgzip -z1 --build "$next_root" "$work/site/$next_name" >/dev/null
rm -rf "$next_root"
next_md5=$(md5sum "$work/site/$next_name" | cut -d' ' -f1)
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/site-key.pem" -out "$work/site-cert.pem" 2>/dev/null
chmod 0644 "$work/site-cert.pem"
start site /usr/bin/python3 "$here/static_https.py" "$work/site" "$work/site-cert.pem" "$work/site-key.pem" \
  "$work/site.port"
wait_for 10 test -s "$work/site.port"
mkdir -p /var/lib/Hollin/orvo
printf '[Backend]\nca_bundle=%s\nupgrade_package_base_url=https://127.0.0.1:%s\n' "$work/site-cert.pem" \
  "$(cat "$work/site.port")" >/var/lib/Hollin/orvo/install_config.ini
chmod 0644 /var/lib/Hollin/orvo/install_config.ini
install -m 0755 "$here/systemd_run_standin.py" "$work/systemd-run"
mount --bind "$work/systemd-run" /usr/bin/systemd-run
package_path=/opt/orvo/setup/$next_name
prepare() {
  as_user env HOME="$home" /opt/orvo/bin/Upgrade prepare "https://127.0.0.1:$(cat "$work/site.port")/$next_name" \
    "$next_md5" "$next_version" "$package_path" >"$work/logs/upgrade-prepare.out" 2>&1 ||
    { sed 's/^/upgrade-prepare: /' "$work/logs/upgrade-prepare.out" >&2; return 1; }
}
check upgrade_prepare prepare
check upgrade_prepared_marker [ "$(cat "$package_path.ready" 2>/dev/null)" = "$(printf '%s\n%s' "$next_version" "$next_md5")" ]
# A package of the user's own making, asked for with its own digest, is
# never installed: root installs only what it fetched from the package
# server of the installation's settings (asked first: the service that
# admits the request is the one the upgrade replaces, which only a restart
# of its socket unit starts again).
cp "$package_path" "$work/prepared.deb"
cp "$package_path" "$work/tampered.deb"
echo tampered >>"$work/tampered.deb"
tampered_md5=$(md5sum "$work/tampered.deb" | cut -d' ' -f1)
install -o "$uid" -g "$gid" -m 0644 "$work/tampered.deb" "$package_path"
refused_install() {
  ! as_user env HOME="$home" /opt/orvo/bin/Upgrade install "$package_path" "$tampered_md5" "$next_version" \
    >"$work/logs/upgrade-install-tampered.out" 2>&1 &&
    grep -qx "install result=failed-prepare" "$work/logs/upgrade-install-tampered.out"
}
check upgrade_refuses_users_own_package refused_install
check upgrade_refused_leaves_version [ "$(dpkg-query -W -f='${Version}' orvo)" = "$version" ]
# Nor a package no newer than the installed one, though the package server
# holds it, its digest is asked for and it is this product's: the installed
# version itself (an older one is refused the same way).
cp "$deb" "$work/site/"
same_md5=$(md5sum "$deb" | cut -d' ' -f1)
refused_same_version() {
  ! as_user env HOME="$home" /opt/orvo/bin/Upgrade install "/opt/orvo/setup/$(basename "$deb")" "$same_md5" "$version" \
    >"$work/logs/upgrade-install-same.out" 2>&1 &&
    grep -qx "install result=failed-prepare" "$work/logs/upgrade-install-same.out"
}
check upgrade_refuses_installed_version refused_same_version
check upgrade_refused_same_leaves_version [ "$(dpkg-query -W -f='${Version}' orvo)" = "$version" ]
install -o "$uid" -g "$gid" -m 0644 "$work/prepared.deb" "$package_path"
upgrade_install() {
  as_user env HOME="$home" /opt/orvo/bin/Upgrade install "$package_path" "$next_md5" "$next_version" \
    >"$work/logs/upgrade-install.out" 2>&1
}
check upgrade_install upgrade_install
check upgrade_installed_version [ "$(dpkg-query -W -f='${Version}' orvo)" = "$next_version" ]
task=$(sed -n 's/^install task=//p' "$work/logs/upgrade-install.out")
result_written() {
  [ -n "$task" ] && [ "$(stat -c '%U %a' "/run/orvo-upgrade/$uid-$task")" = "root 644" ] &&
    [ "$(cat "/run/orvo-upgrade/$uid-$task")" = success ]
}
check upgrade_result_file result_written
cp /run/systemd-run-standin.log "$work/logs/" 2>/dev/null || true
umount /usr/bin/systemd-run
kill -USR1 "$client" 2>/dev/null || true
wait_for 20 sh -c "! kill -0 $client 2>/dev/null" || true
road_stop_all
pids=()
if [ -n "${ORVO_PACKAGE_LOGS:-}" ]; then
  for folder in /opt/orvo/log/*/log/; do
    [ -d "$folder" ] && road_read_log "$folder" >"$ORVO_PACKAGE_LOGS/$(basename "$(dirname "$folder")").log" 2>&1
  done
fi

# ---- Purge: nothing of the package stays.
purge() { dpkg --purge orvo >"$work/logs/dpkg-purge.log" 2>&1; }
check dpkg_purge purge
check not_installed sh -c '! dpkg -s orvo >/dev/null 2>&1'
left_behind() {
  local path left=0
  for path in $listed; do
    case "$path" in /opt/orvo* | /usr/lib/orvo* | */orvo.socket | */orvo.service | */orvo.desktop) ;; *) continue ;; esac
    if [ -e "$path" ] || [ -L "$path" ]; then echo "left: $path" >&2; left=1; fi
  done
  for path in /opt/orvo /usr/lib/orvo /var/lib/Hollin/orvo /run/orvo-upgrade /etc/systemd/system/sockets.target.wants/orvo.socket; do
    if [ -e "$path" ] || [ -L "$path" ]; then echo "left: $path" $(find "$path" | head -20) >&2; left=1; fi
  done
  if grep -rqs orvo /var/lib/systemd/deb-systemd-helper-enabled; then echo "left: systemd helper state" >&2; left=1; fi
  return $left
}
check nothing_left left_behind

road_result package_test
