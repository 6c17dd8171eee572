#!/usr/bin/env bash
# `make deb` from the release build: the package holds the files that
# `make install` puts under /usr, passes lintian without an error or a warning
# and its desktop entry desktop-file-validate, depends on the libraries its
# programs link (worked out by dpkg-shlibdeps), resolves with apt, and its
# program, unpacked, serves the page. Usage: deb_test.sh SOURCE_DIR
set -euo pipefail
source=$1
release=$source/build/release
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -f "$release"/dovrin_*.deb
make -C "$source" deb JOBS="${JOBS:-4}" >"$work/make.log" 2>&1 || { tail -40 "$work/make.log"; fail "make deb failed"; }
deb=$(ls "$release"/dovrin_*.deb)

# The same files as an install into /usr.
DESTDIR=$work/stage cmake --install "$release" --prefix /usr >/dev/null
(cd "$work/stage" && find . ! -type d | sort) >"$work/installed"
dpkg-deb -x "$deb" "$work/unpacked"
(cd "$work/unpacked" && find . ! -type d | sort) >"$work/packaged"
diff "$work/installed" "$work/packaged" || fail "the package's files differ from an install's"

# What a packager checks first.
lintian --fail-on error,warning --display-level '>=warning' "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian finds errors or warnings"; }
desktop-file-validate "$work/unpacked/usr/share/applications/dev.dovrin.app.desktop" ||
  fail "desktop-file-validate refuses the entry"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libsoup-3.0-0 libsqlite3-0 libc6; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# apt finds every dependency (a dry run: the machine is left as it is).
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install the package"; }

# The unpacked program starts headless and serves the page.
home=$work/home
mkdir -p "$home"
( cd "$home" && exec env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" \
    "$work/unpacked/usr/bin/dovrin" >"$work/out" 2>"$work/err" ) &
server=$!
for _ in $(seq 1 3000); do
  grep -q '^launcher ' "$work/out" 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || fail "the packaged program ended: $(cat "$work/err")"
  sleep 0.1
done
url=$(sed -n 's/^main //p' "$work/out")
[ -n "$url" ] || fail "the packaged program never printed its URLs: $(cat "$work/err")"
curl -fsS "$url" | grep -q 'id="root"' || fail "the page at $url is not served"
echo "package: ok"
