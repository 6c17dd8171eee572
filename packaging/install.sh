#!/bin/sh
# `make install`: what `cmake --install BUILD --prefix PREFIX` puts under
# $DESTDIR, with the programs stripped as the package has them. The folders
# the install has to make are written to BUILD/install-folders first, so that
# `make uninstall` removes them again and no folder that was there before.
# Usage: install.sh BUILD PREFIX
set -eu
build=$1
prefix=$2
root=${DESTDIR:-}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
record=$build/install-folders
touch "$record"
(cd "$stage" && find . -mindepth 1 -type d) | while IFS= read -r dir; do
  [ -d "$root/${dir#./}" ] || printf '%s\n' "$root/${dir#./}"
done | cat "$record" - | sort -u >"$stage.record"
mv "$stage.record" "$record"
DESTDIR=$root cmake --install "$build" --prefix "$prefix" --strip
