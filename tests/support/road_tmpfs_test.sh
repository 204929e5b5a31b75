#!/usr/bin/env bash
# A road's folder that the machine lacks, as root:
#
#   tests/support/road_tmpfs_test.sh
#
# In a mount namespace of its own, road_tmpfs mounts a run's tmpfs on a
# folder two levels below an existing one. Inside, the existing folder's
# entries (a file, a folder, a link) must still be there and a new entry must
# land in the run's tmpfs; once the namespace is gone, the machine must hold
# neither the new folder nor the new entry. Prints
# "road_tmpfs_test result=passed|failed" last.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/road.sh"

if [ "${1:-}" = --run ]; then
  parent=$2
  road_tmpfs "$parent/lacking/folder"
  check folder_is_a_mount mountpoint -q "$parent/lacking/folder"
  check file_kept grep -qx kept "$parent/kept.txt"
  check folder_kept grep -qx inner "$parent/sub/inner.txt"
  check link_kept test "$(readlink "$parent/link")" = kept.txt
  check mode_kept test "$(stat -c %a "$parent")" = 755
  : >"$parent/made-inside"
  road_result road_tmpfs_test_inside
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "road_tmpfs_test result=skipped reason=needs_root"
  exit 77
fi
work=$(mktemp -d /tmp/orvo-road-tmpfs.XXXXXX)
trap 'rm -rf "$work"' EXIT
parent=$work/parent
mkdir -p "$parent/sub"
chmod 0755 "$parent"
echo kept >"$parent/kept.txt"
echo inner >"$parent/sub/inner.txt"
ln -s kept.txt "$parent/link"

check inside_passed unshare -m --propagation private "$0" --run "$parent"
check machine_lacks_the_folder test ! -e "$parent/lacking"
check machine_lacks_the_new_entry test ! -e "$parent/made-inside"
check machine_keeps_the_file grep -qx kept "$parent/kept.txt"
road_result road_tmpfs_test
