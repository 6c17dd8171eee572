#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR: exactly the programs, the engine's
# files, the desktop entry and the icons; the entry is valid, names the
# window's class and an installed icon, and its Exec line starts a program
# that serves the page; the uninstall script removes every file again.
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
DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null

# What is there, and nothing else.
entry=$stage/usr/share/applications/dev.dovrin.app.desktop
for file in usr/bin/dovrin usr/bin/dovrin-desktop usr/share/applications/dev.dovrin.app.desktop \
            usr/share/terminfo/x/xterm-halvane; do
  [ -f "$stage/$file" ] || fail "$file is not installed"
done
[ -x "$stage/usr/bin/dovrin" ] && [ -x "$stage/usr/bin/dovrin-desktop" ] || fail "the programs are not executable"
for shell_file in $(cd "$build/share/halvane" && find . -type f); do
  cmp -s "$build/share/halvane/$shell_file" "$stage/usr/share/halvane/$shell_file" || fail "share/halvane/$shell_file differs or is missing"
done
unexpected=$(cd "$stage" && find . ! -type d | sed 's|^\./||' | grep -v -E \
  '^usr/bin/dovrin(-desktop)?$|^usr/share/applications/dev\.dovrin\.app\.desktop$|^usr/share/icons/hicolor/(32x32|128x128|128x128@2)/apps/dev\.dovrin\.app\.png$|^usr/share/terminfo/(x/xterm-halvane|h/halvane)$|^usr/share/halvane/' || true)
[ -z "$unexpected" ] || fail "installed beyond what is asked: $unexpected"

# Each icon of the size its folder names (the PNG header's width and height).
for pair in 32x32:32 128x128:128 128x128@2:256; do
  folder=${pair%%:*} size=${pair##*:}
  icon=$stage/usr/share/icons/hicolor/$folder/apps/dev.dovrin.app.png
  [ -f "$icon" ] || fail "no icon in $folder"
  dims=$(od -An -tu1 -j16 -N8 "$icon" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "$folder icon is $dims"
done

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

# Uninstalled, nothing of it is left.
DESTDIR=$stage "$source/packaging/uninstall.sh" "$build" /usr
left=$(cd "$stage" && find . ! -type d)
[ -z "$left" ] || fail "left after uninstall: $left"
echo "install layout, entry and start: ok"
