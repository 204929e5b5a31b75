#!/usr/bin/env bash
# Every picture collection of the client's windows (each .qrc under
# src/client_ui, tests' own ones left out) is registered in the program orvo
# itself: a collection compiled into a static library is kept at the final
# link only when code of the program refers to it, and the windows then show
# empty places.
#
#   tests/client/client_pictures.sh BUILD_DIR
set -euo pipefail

build_dir=$(cd "${1:?usage: client_pictures.sh BUILD_DIR}" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
defined=$(nm --defined-only -C "$build_dir/bin/orvo" | sed -n 's/.* qInitResources_\([A-Za-z0-9_]*\)().*/\1/p' | sort -u)
missing=0
while IFS= read -r collection; do
  name=$(basename "$collection" .qrc)
  if ! grep -qx "$name" <<<"$defined"; then
    echo "client_pictures result=missing collection=${collection#"$repo"/}"
    missing=1
  fi
done < <(find "$repo/src/client_ui" -name '*.qrc' -not -path '*/test*' | sort)
[ "$missing" = 0 ] && echo "client_pictures result=passed"
exit "$missing"
