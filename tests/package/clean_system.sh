#!/usr/bin/env bash
# The Debian package on a user's clean machine, as root:
#
#   tests/package/clean_system.sh BUILD_DIR
#
# Builds the .deb from the build tree (scripts/package --no-build), then a
# minimal Debian 12 root with mmdebstrap holding only what the package's
# Depends pull in (cached as a tarball under the invoking user's cache
# folder, keyed by that list, so later runs and fresh clones reuse it), and
# installs the .deb there with apt, Recommends left out: whatever the
# programs need and the package does not name is then missing, as on a
# user's machine. Inside that root, in private mount, network and process
# namespaces with an Xvfb display, the system bus with logind's mock and the
# user's bus outside it: every library a program links or opens at run
# time resolves, every program it runs is there, the service started from
# its unit's ExecStart under systemd-socket-activate answers the installed
# client, orvo's window maps from the autostart line and from the menu
# entry's Exec line with the class the entry names, the installed server
# injects a controller's keys through XTest and they arrive, and "apt purge"
# leaves nothing of the package.
# Skips (77) without root, or when the root cannot be built (no mmdebstrap,
# no network to Debian), saying why. Prints one line per check and
# "clean_system result=passed|failed" last; ORVO_PACKAGE_LOGS=DIR keeps the
# logs there.
set -euo pipefail

build_dir=$(cd "${1:?usage: clean_system.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/support/road.sh"

if [ "$(id -u)" != 0 ]; then
  echo "clean_system result=skipped reason=needs_root"
  exit 77
fi

# ---- Outside the namespaces (they have no network): the package, then the
# clean root for its Depends, from the cache or from Debian.
if [ -z "${ORVO_CLEAN_SYSTEM_NAMESPACE:-}" ]; then
  stage=$(mktemp -d /tmp/orvo-clean-system.XXXXXX)
  trap 'rm -rf "$stage"' EXIT
  deb=$("$repo/scripts/package" --no-build "$build_dir" "$stage/package" | tail -1)
  # The first alternative of each dependency, without its version.
  wanted=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | sed '/^$/d' |
    LC_ALL=C sort -u | paste -sd, -)
  mirrors=("deb http://deb.debian.org/debian bookworm main"
    "deb http://deb.debian.org/debian bookworm-updates main"
    "deb http://deb.debian.org/debian-security bookworm-security main")
  key=$(printf '%s\n' bookworm apt "$wanted" | sha256sum | cut -c1-16)
  cache=${ORVO_CLEAN_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvo/clean-root}
  tarball="$cache/bookworm-$key.tar"
  if [ ! -s "$tarball" ]; then
    if ! command -v mmdebstrap >/dev/null; then
      echo "clean_system result=skipped reason=no_mmdebstrap"
      exit 77
    fi
    mkdir -p "$cache"
    # mmdebstrap tells the output's format by its ending.
    partial="$cache/partial-$key.tar"
    if ! mmdebstrap --quiet --variant=apt --include="$wanted" bookworm "$partial" "${mirrors[@]}" \
      >"$stage/mmdebstrap.log" 2>&1; then
      rm -rf "$partial"
      echo "clean_system result=skipped reason=root_not_built detail=$(tail -1 "$stage/mmdebstrap.log" | tr ' ' _ | cut -c1-120)"
      exit 77
    fi
    mv "$partial" "$tarball"
    # Older roots of other package lists are of no further use.
    find "$cache" -name 'bookworm-*.tar' ! -name "bookworm-$key.tar" -delete
  fi
  cp "$deb" "$stage/orvo.deb"
  export ORVO_CLEAN_TARBALL="$tarball" ORVO_CLEAN_DEB="$stage/orvo.deb"
fi

# ---- Inside: this run's namespaces and test user.
road_enter clean_system ORVO_CLEAN_SYSTEM_NAMESPACE "$0" "$@"
road_user
[ -n "${ORVO_PACKAGE_LOGS:-}" ] && mkdir -p "$ORVO_PACKAGE_LOGS" && ORVO_PACKAGE_LOGS=$(cd "$ORVO_PACKAGE_LOGS" && pwd)
road_private_tmp "$repo" "$build_dir" "${ORVO_PACKAGE_LOGS:-}" "$(dirname "$ORVO_CLEAN_DEB")" \
  "$(dirname "$ORVO_CLEAN_TARBALL")"
road_tmpfs /run /dev/shm
cleanup() {
  local status=$?
  road_stop_all
  if [ -n "${ORVO_PACKAGE_LOGS:-}" ]; then
    rm -rf "$ORVO_PACKAGE_LOGS/clean-system"
    cp -r "$work/logs" "$ORVO_PACKAGE_LOGS/clean-system" 2>/dev/null || true
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The machine: the cached root, unpacked on a tmpfs of this run.
root="$work/root"
mkdir -p "$root"
mount -t tmpfs -o mode=0755 tmpfs "$root"
tar -C "$root" -xf "$ORVO_CLEAN_TARBALL"
install -m 0644 "$ORVO_CLEAN_DEB" "$root/root/orvo.deb"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=0755 tmpfs "$root/run"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
in_root() { chroot "$root" "$@"; }
# The test user, with the same ids inside.
grep -q "^$user:" "$root/etc/passwd" || echo "$user:x:$uid:$gid::/home/$user:/bin/sh" >>"$root/etc/passwd"
grep -q "^$user:" "$root/etc/group" || echo "$user:x:$gid:" >>"$root/etc/group"
install -d -m 0755 -o "$uid" -g "$gid" "$root/home/$user"
as_user_in_root() { chroot --userspec="$uid:$gid" "$root" env HOME="/home/$user" "$@"; }

# What the root held before the package, to compare after the purge.
listing() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./run -o -path ./tmp -o -path ./root \
    -o -path ./var/log -o -path ./var/cache -o -path ./var/lib/dpkg -o -path ./var/lib/apt -o -path "./home" \
    -o -path ./etc/ld.so.cache \) -prune -o -print | LC_ALL=C sort)
}
listing >"$work/before.txt"

# ---- Install as a user would, from the file, with what apt resolves.
apt_install() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /root/orvo.deb \
    >"$work/logs/apt-install.log" 2>&1
}
check apt_install apt_install
in_root dpkg -s orvo >/dev/null 2>&1 || { road_result clean_system "$work/logs"; exit 1; }

# Every program and the engine find every library they link. (Listings are
# read whole before they are searched: a grep -q that stops at its first
# match would end the lister early, which pipefail counts as a miss.)
linked_libraries_found() {
  local file linked bad=0
  for file in $(in_root find /opt/orvo/bin -maxdepth 1 -type f); do
    head -c 4 "$root$file" | grep -q ELF || continue
    linked=$(in_root ldd "$file" 2>&1) || true
    if grep -q "not found" <<<"$linked"; then
      echo "$file: $(grep "not found" <<<"$linked" | tr -s ' \t' ' ')" >&2
      bad=1
    fi
  done
  return $bad
}
check linked_libraries linked_libraries_found
# What the programs open at run time: XTest for input, PAM for terminals.
opened_libraries_found() {
  local library cache bad=0
  cache=$(in_root ldconfig -p)
  for library in libXtst.so.6 libpam.so.0; do
    grep -qP "^\t\Q$library\E " <<<"$cache" || { echo "not in the root: $library" >&2; bad=1; }
  done
  return $bad
}
check opened_libraries opened_libraries_found
# What they run, and the installation's links into Debian's packages.
programs_found() {
  local path bad=0
  for path in /opt/orvo/libexec/tmux /opt/orvo/libexec/fusermount3 /usr/bin/gdbus /usr/bin/gsettings \
    /bin/systemctl /usr/bin/systemd-run /usr/bin/setpriv; do
    in_root test -x "$path" || { echo "not runnable: $path" >&2; bad=1; }
  done
  for path in /opt/orvo/lib/spa-0.2 /opt/orvo/lib/pipewire-0.3 /opt/orvo/share/pipewire; do
    in_root test -d "$path/" || { echo "dangling: $path" >&2; bad=1; }
  done
  [ "$(stat -L -c '%a %U' "$root/usr/bin/fusermount3")" = "4755 root" ] || { echo "fusermount3 not set-user-ID" >&2; bad=1; }
  return $bad
}
check programs_and_links programs_found

# ---- The desktop, the backend and the relay, outside the root: the
# controlled desktop on :99 (an xterm holding the focus), the buses with
# logind's mock, the engine's relay and the backend stand-in on loopback.
# The root shares this run's /tmp (the displays' sockets, the X authority,
# the stand-in's certificate) and the buses at their usual places.
road_log_key package-test
road_controlled_desktop 1920x1080
xauthority="$work/xauth/Xauthority"
road_buses :99 "$xauthority"
road_relay
sms_code=246810
plugin_key=DemoPluginKey01234567890
road_backend --plugin-key "$plugin_key" --sms-code "$sms_code"
mkdir -p "$root/var/lib/Hollin/orvo"
road_backend_settings "plugin_signing_key=$plugin_key" >"$root/var/lib/Hollin/orvo/install_config.ini"
umount "$root/tmp"
mount --bind /tmp "$root/tmp"
mkdir -p "$root/run/dbus" "$root/run/user"
mount --bind /run/dbus "$root/run/dbus"
mount --bind /run/user "$root/run/user"

# ---- The service as systemd would start it.
exec_start=$(sed -n 's/^ExecStart=//p' "$root/lib/systemd/system/orvo.service")
listen=$(sed -n 's/^ListenStream=//p' "$root/lib/systemd/system/orvo.socket")
socket_mode=$(sed -n 's/^SocketMode=//p' "$root/lib/systemd/system/orvo.socket")
# shellcheck disable=SC2086
start service chroot "$root" env DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket \
  ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=package-test \
  systemd-socket-activate -E DBUS_SYSTEM_BUS_ADDRESS -E ZRB_LOG_PUBLIC_KEY_FILE -E ZRB_LOG_KEY_ID -l "$listen" $exec_start
check service_listening wait_for 10 unix_socket_listens "$listen" "${pids[-1]}"
chmod "$socket_mode" "$root$listen"

# ---- Input through the installed server: a controller (the headless one of
# the tests, at the client's place, as the service admits only the client
# of its folder) signs in, opens a session to this machine through the
# relay and types "touch typed" and Enter; the server in the root injects
# the keys with XTest into the xterm on :99.
start xvfb98 Xvfb :98 -screen 0 1280x800x24 -nolisten tcp -noreset
wait_for 10 test -S /tmp/.X11-unix/X98
controller="$work/controller"
mkdir -p "$controller/cache"
road_backend_settings "plugin_signing_key=$plugin_key" >"$controller/backend.ini"
chown -R "$uid:$gid" "$controller"
# (Its run path names the build tree: it finds the installed engine instead.)
mount --bind "$build_dir/bin/orvo_session_demo" "$root/opt/orvo/bin/orvo"
keys=()
for code in 84 79 85 67 72 32 84 89 80 69 68 13; do keys+=(--key "$code"); done
typed() {
  as_user_in_root env XDG_RUNTIME_DIR="/run/user/$uid" DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:98 \
    HOME="$controller" XDG_DATA_HOME="$controller/data" XDG_CONFIG_HOME="$controller/config" \
    XDG_CACHE_HOME="$controller/cache" LD_LIBRARY_PATH=/opt/orvo/bin \
    ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=package-test \
    /opt/orvo/bin/orvo --backend-settings "$controller/backend.ini" --data-dir "$controller/cache" \
    --sms-code "$sms_code" --render-display :98 --desktop-display :99 "${keys[@]}" \
    >"$work/logs/controller.log" 2>&1 || true
  wait_for 30 test -f "$desk/typed"
}
wait_for 30 road_activate_terminal
check xtest_keys_arrive typed
umount "$root/opt/orvo/bin/orvo"
# ---- The client from the autostart line, then from the menu entry.
# A tray host: a client started in the background shows its tray icon.
start trayer as_user env DISPLAY=:99 XAUTHORITY="$xauthority" HOME="$desk" trayer --edge top --align right \
  --widthtype request --height 24
client_logs="$work/client-logs"
install -d -m 0700 -o "$uid" -g "$gid" "$client_logs"
start_client() {  # log exec-line
  local log=$1
  shift
  # shellcheck disable=SC2068
  start "$log" chroot --userspec="$uid:$gid" "$root" env HOME="/home/$user" XDG_RUNTIME_DIR="/run/user/$uid" \
    DBUS_SESSION_BUS_ADDRESS="$user_bus" DISPLAY=:99 XAUTHORITY="$xauthority" NO_AT_BRIDGE=1 \
    ZRB_LOG_ROOT="$client_logs" ZRB_LOG_PUBLIC_KEY_FILE="$ZRB_LOG_PUBLIC_KEY_FILE" ZRB_LOG_KEY_ID=package-test $@
  client=${pids[-1]}
}
orvo_windows() { DISPLAY=:99 XAUTHORITY="$xauthority" xdotool search --onlyvisible --class "^$1\$" 2>/dev/null; }
window_of_class() { [ -n "$(orvo_windows "$1")" ]; }
client_logged() { road_log_has "$client_logs/client/log" "$1"; }
stop_client() {
  kill -USR1 "$client" 2>/dev/null || true
  wait_for 20 sh -c "! kill -0 $client 2>/dev/null" || kill -9 "$client" 2>/dev/null || true
}

autostart_exec=$(sed -n 's/^Exec=//p' "$root/etc/xdg/autostart/orvo.desktop")
start_client autostart $autostart_exec
check autostart_window wait_for 60 window_of_class orvo
check client_ensure_accepted wait_for 20 client_logged "client_service_request result=accepted"
stop_client

menu=$root/usr/share/applications/orvo.desktop
check menu_entry_valid desktop-file-validate "$menu"
wm_class=$(sed -n 's/^StartupWMClass=//p' "$menu")
# The entry's field codes (%u) stand for what the desktop passes: nothing here.
menu_exec=$(sed -n 's/^Exec=//p' "$menu" | sed 's/ %[a-zA-Z]//g')
start_client menu $menu_exec
check menu_window wait_for 60 window_of_class "$wm_class"
class_matches() {
  local window
  window=$(orvo_windows "$wm_class" | head -1)
  DISPLAY=:99 XAUTHORITY="$xauthority" xprop -id "$window" WM_CLASS | grep -q "\"$wm_class\""
}
check menu_window_class class_matches
stop_client

# The programs' own logs, readable, before the purge takes them.
for folder in "$root"/opt/orvo/log/*/log/; do
  [ -d "$folder" ] && road_read_log "$folder" >"$work/logs/program-$(basename "$(dirname "$folder")").log" 2>&1
done
road_stop_all
pids=()

# ---- Purge: the root is as it was before the package.
apt_purge() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y orvo >"$work/logs/apt-purge.log" 2>&1
}
check apt_purge apt_purge
nothing_left() {
  listing >"$work/after.txt"
  # dpkg takes an empty /opt away with the package's last folder in it when
  # no other package names it, as with every package installed there.
  grep -q '^\./opt/' "$work/before.txt" || sed -i '/^\.\/opt$/d' "$work/before.txt"
  if ! diff "$work/before.txt" "$work/after.txt" >"$work/logs/left.diff"; then
    grep '^[<>]' "$work/logs/left.diff" | head -20 >&2
    return 1
  fi
}
check nothing_left nothing_left

road_result clean_system "$work/logs"
