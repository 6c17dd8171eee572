#!/bin/sh
# Removes what `make install` (packaging/install.sh BUILD PREFIX) puts under
# $DESTDIR: the files that the same install puts into a scratch folder,
# whether or not this checkout made the installation; then the folders that
# install made (BUILD/install-folders) and the program's own, once empty.
# Usage: uninstall.sh BUILD PREFIX
set -eu
build=$1
prefix=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
root=${DESTDIR:-}
(cd "$stage" && find . ! -type d) | while IFS= read -r file; do
  rm -f "$root/${file#./}"
done
# The folders an install made, deepest first, each once it is empty; those
# still holding something else stay in the record.
record=$build/install-folders
if [ -f "$record" ]; then
  sort -r "$record" | while IFS= read -r dir; do
    rmdir "$dir" 2>/dev/null || true
  done
  while IFS= read -r dir; do
    if [ -d "$dir" ]; then printf '%s\n' "$dir"; fi
  done <"$record" >"$stage.record"
  mv "$stage.record" "$record"
fi
for dir in share/halvane share/terminfo/x share/terminfo/h share/doc/dovrin; do
  [ -d "$root$prefix/$dir" ] && find "$root$prefix/$dir" -depth -type d -empty -delete
done
exit 0
