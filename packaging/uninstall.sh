#!/bin/sh
# Removes what `cmake --install BUILD --prefix PREFIX` puts under $DESTDIR:
# the files that the same install puts into a scratch folder, whether or not
# this checkout made the installation. Usage: uninstall.sh BUILD PREFIX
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
# The folders only this program has, once empty.
for dir in share/halvane share/terminfo/x share/terminfo/h; do
  [ -d "$root$prefix/$dir" ] && find "$root$prefix/$dir" -depth -type d -empty -delete
done
exit 0
