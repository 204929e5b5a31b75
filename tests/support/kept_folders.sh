# Mounts that leave chosen folders where they were (sourced, never run by
# itself; tests/support/road.sh and tests/support/suite_scope.sh use it).
# The checkout and the build tree must stay at their paths wherever a clone
# lies (/tmp, root's home, a user's home): the tests name them, the build's
# programs find their libraries there (their run path), and the programs a
# test runs as a test user are read from there.

# Mounts over FOLDER (`mount MOUNT_ARGS... FOLDER`), then puts back each
# KEPT path that lay below it, reached through FOLDER held open across the
# mount and bound again at its place (a symbolic link is made again).
# FOLDER's new root lets every user pass when it holds something kept, and
# the folders made on the way there are open to all (mode 0755).
mount_keeping() {  # folder mount-args... -- kept...
  local folder=$1 args=() kept=() links=() path fd i
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
  [ $# = 0 ] || shift
  for path in "$@"; do
    [ -n "$path" ] && [ "$path" != "$folder" ] && ! below_one_of "$path" "$@" || continue
    case "$path/" in "${folder%/}"/*) kept+=("$path") links+=("$(readlink "$path" || true)") ;; esac
  done
  exec {fd}<"$folder" || return 1
  mount "${args[@]}" "$folder" || { eval "exec $fd<&-"; return 1; }
  local status=0 old
  for i in "${!kept[@]}"; do
    path=${kept[$i]}
    old=/proc/self/fd/$fd/${path#"${folder%/}"/}
    (umask 022 && mkdir -p "$(dirname "$path")") || status=1
    if [ -n "${links[$i]}" ]; then
      ln -sfn "${links[$i]}" "$path" || status=1
    else
      if [ -d "$old" ]; then (umask 022 && mkdir -p "$path"); else : >>"$path"; fi &&
        mount --no-canonicalize --rbind "$old" "$path" || status=1
    fi
  done
  eval "exec $fd<&-"
  [ ${#kept[@]} = 0 ] || chmod a+x "$folder"
  return $status
}

# Whether PATH lies below one of the other paths (which brings it back).
below_one_of() {  # path other...
  local path=$1 other
  shift
  for other in "$@"; do
    [ -n "$other" ] || continue
    case "$path" in "${other%/}"/*) return 0 ;; esac
  done
  return 1
}

# The first folder above PATH that users other than its owner cannot pass
# (root's home, mode 0700, or a user's); fails when there is none.
closed_folder_above() {  # path
  local path=$1 above=
  local parts part
  IFS=/ read -ra parts <<<"${path#/}"
  for part in "${parts[@]:0:${#parts[@]}-1}"; do
    [ -n "$part" ] || continue
    above=$above/$part
    [ -n "$(find "$above" -maxdepth 0 -perm -o=x)" ] || { echo "$above"; return 0; }
  done
  return 1
}

# Lets every user pass through FOLDER in this mount namespace: a tmpfs of
# its owner with its mode and the right to pass takes its place, holding each
# of its entries put back, so everything below it is where it was and reads
# and writes still reach the machine's files.
open_folder() {  # folder
  local folder=$1 entries=() owner mode
  mapfile -d '' -t entries < <(find "$folder" -mindepth 1 -maxdepth 1 -print0)
  owner=$(stat -c %u "$folder") || return 1
  mode=$(stat -c %a "$folder")
  mount_keeping "$folder" -t tmpfs -o "mode=$(printf %o $((8#$mode | 8#111))),uid=$owner,gid=$(stat -c %g "$folder")" \
    tmpfs -- "${entries[@]}"
}

# Makes FOLDER, which the machine lacks, inside this mount namespace alone:
# a tmpfs goes over its nearest folder that exists, keeping every entry that
# folder held (directories, files and links) and its mode, and FOLDER is made
# there, with each KEPT path below that folder reachable as before. A folder
# made with mkdir on the machine's own file system would stay there, empty,
# after the namespace. Below / itself there is nothing to mount over: FOLDER
# is made there.
make_missing_folder() {  # folder kept...
  local folder=$1 parent=$1 entries=()
  shift
  while [ ! -d "$parent" ]; do parent=$(dirname "$parent"); done
  if [ "$parent" = / ]; then
    mkdir -p "$folder"
    return
  fi
  mapfile -d '' entries < <(find "$parent" -mindepth 1 -maxdepth 1 \( -type d -o -type f -o -type l \) -print0)
  mount_keeping "$parent" -t tmpfs -o "mode=$(stat -c %a "$parent")" tmpfs -- "$@" "${entries[@]}" &&
    mkdir -p "$folder"
}
