#!/usr/bin/env bash
# `make install`'s script into a scratch DESTDIR: exactly the programs
# (stripped), the engine's files, the desktop entry, the icons at every size
# and scalable, the manual pages and the documents; the entry is valid, names
# the window's class and an installed icon, and its Exec line starts a program
# that serves the page; the uninstall script removes every file again and
# every folder the install made, and no folder that was there before.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

stage=$work/stage
# A folder that was there before the install, and must stay.
mkdir -p "$stage/usr/share/applications"
rm -f "$build/install-folders"
DESTDIR=$stage "$source/packaging/install.sh" "$build" /usr >/dev/null

# What is there, and nothing else.
entry=$stage/usr/share/applications/dev.dovrin.app.desktop
for file in usr/bin/dovrin usr/bin/dovrin-desktop usr/bin/halvane-replay usr/share/applications/dev.dovrin.app.desktop \
            usr/share/terminfo/x/xterm-halvane usr/share/man/man1/dovrin.1.gz usr/share/man/man1/dovrin-desktop.1.gz \
            usr/share/man/man1/halvane-replay.1.gz usr/share/doc/dovrin/copyright usr/share/doc/dovrin/changelog.gz \
            usr/share/doc/dovrin/control-sequences.md; do
  [ -f "$stage/$file" ] || fail "$file is not installed"
done
for program in dovrin dovrin-desktop halvane-replay; do
  [ -x "$stage/usr/bin/$program" ] || fail "$program is not executable"
  file "$stage/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped: $(file "$stage/usr/bin/$program")"
done
# Each manual page reads without a warning.
for page in dovrin halvane-replay; do
  warnings=$(zcat "$stage/usr/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
for shell_file in $(cd "$build/share/halvane" && find . -type f); do
  cmp -s "$build/share/halvane/$shell_file" "$stage/usr/share/halvane/$shell_file" || fail "share/halvane/$shell_file differs or is missing"
done
unexpected=$(cd "$stage" && find . ! -type d | sed 's|^\./||' | grep -v -E \
  '^usr/bin/(dovrin|dovrin-desktop|halvane-replay)$|^usr/share/applications/dev\.dovrin\.app\.desktop$|^usr/share/icons/hicolor/([0-9]+x[0-9]+/apps/dev\.dovrin\.app\.png|scalable/apps/dev\.dovrin\.app\.svg)$|^usr/share/terminfo/(x/xterm-halvane|h/halvane)$|^usr/share/halvane/|^usr/share/man/man1/(dovrin|dovrin-desktop|halvane-replay)\.1\.gz$|^usr/share/doc/dovrin/(copyright|changelog\.gz|control-sequences\.md)$' || true)
[ -z "$unexpected" ] || fail "installed beyond what is asked: $unexpected"

# Each icon of the size its folder names (the PNG header's width and height),
# at every size the icon theme's menus and docks ask for, and scalable.
for size in 16 24 32 48 64 128 256; do
  icon=$stage/usr/share/icons/hicolor/${size}x${size}/apps/dev.dovrin.app.png
  [ -f "$icon" ] || fail "no icon at $size px"
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $dims"
done
svg=$stage/usr/share/icons/hicolor/scalable/apps/dev.dovrin.app.svg
grep -q '<svg' "$svg" && ! grep -q '<image' "$svg" || fail "the scalable icon is not a drawing"

desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value StartupWMClass)" = dev.dovrin.app ] || fail "StartupWMClass is not the window's class"
[ "$(value Icon)" = dev.dovrin.app ] || fail "Icon is not the installed icon's name"

# The Exec line, its field codes dropped, found on PATH as a launcher does;
# no display, so the program serves the page headless and prints its URLs.
exec_line=$(value Exec | sed 's/ %[fFuUdDnNickvm]//g')
home=$work/home
mkdir -p "$home"
( cd "$home" && exec env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" \
    PATH="$stage/usr/bin:$PATH" $exec_line >"$work/out" 2>"$work/err" ) &
server=$!
for _ in $(seq 1 3000); do
  grep -q '^launcher ' "$work/out" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || fail "the installed program ended: $(cat "$work/err")"
  sleep 0.1
done
url=$(sed -n 's/^main //p' "$work/out")
[ -n "$url" ] || fail "the installed program never printed its URLs: $(cat "$work/err")"
curl -fsS "$url" | grep -q 'id="root"' || fail "the page at $url is not served"

# Uninstalled, nothing of it is left: no file, no folder it made; the folder
# that was there before stays.
DESTDIR=$stage "$source/packaging/uninstall.sh" "$build" /usr
left=$(cd "$stage" && find . -mindepth 1 ! -path ./usr ! -path ./usr/share ! -path ./usr/share/applications)
[ -z "$left" ] || fail "left after uninstall: $left"
[ -d "$stage/usr/share/applications" ] || fail "uninstall removed a folder that was there before"
echo "install layout, entry and start: ok"
