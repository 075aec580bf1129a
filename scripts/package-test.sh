#!/usr/bin/env bash
# The package on this machine: builds it (scripts/package.sh), installs it with apt-get, checks
# the installed programs, menu entry, file types, thumbnailer and manual pages, then removes it
# with dpkg -r and checks that nothing of it is left. Needs root (or sudo) and changes the
# system's package state for the duration, so the normal test suite (CI) does not run it.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
fail() { echo "package-test: FAILED: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' nubila 2>/dev/null | grep -q "install ok installed"; then
  fail "a nubila package is installed already; remove it first (dpkg -r nubila)"
fi
bash scripts/package.sh
deb=$(ls -1 build-deb/nubila_*_amd64.deb | tail -n 1)
echo "== installing $deb"
dpkg-deb -I "$deb" | sed -n '/Depends/p'
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files="$work/files"
dpkg -L nubila | while read -r f; do [ -f "$f" ] && echo "$f"; done > "$files"

echo "== installed programs"
[ "$(command -v nubila-cli)" = /usr/bin/nubila-cli ] || fail "nubila-cli is not /usr/bin/nubila-cli"
nubila-cli --version | grep -qx "nubila-cli [0-9.]*" || fail "nubila-cli --version"
nubila-cli --version
nubila --version | grep -qx "nubila [0-9.]*" || fail "nubila --version"
paths=$(nubila-cli paths)
echo "$paths"
for want in '"helper":"/usr/libexec/nubila/nubila-decode"' '"help_page":"/usr/share/nubila/help/index.html"' \
            '"sample":"/usr/share/nubila/sample.fits"' '"text_plugin":"/usr/libexec/nubila/nubila-text.so"'; do
  grep -qF "$want" <<<"$paths" || fail "nubila-cli paths lacks $want"
done
man -w nubila-cli >/dev/null && man -w nubila >/dev/null || fail "man pages not found"

echo "== thumbnailer"
nubila-cli sample "$work/field.fits"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/thumbnailers/nubila.thumbnailer)
cmd=${exec_line//%i/$work/field.fits}; cmd=${cmd//%o/$work/thumb.png}; cmd=${cmd//%s/256}
timeout 20 $cmd || fail "thumbnailer"
file "$work/thumb.png" | grep -q "PNG image data, 256 x 192" || fail "thumbnail size: $(file "$work/thumb.png")"

echo "== file types and default application"
gio info -a standard::content-type "$work/field.fits" | grep -q "application/fits" || fail "FITS type"
grep -q "^image/fits=.*nubila.desktop" /usr/share/applications/mimeinfo.cache || fail "nubila.desktop not in mimeinfo.cache"
default=$(env -i HOME="$work" PATH=/usr/bin:/bin xdg-mime query default image/fits)
echo "xdg-mime query default image/fits: $default"
if [ "$default" != nubila.desktop ]; then
  # Another installed program that claims FITS (ImageMagick's display, ...) sorts first in the
  # system cache; the user's choice then decides, as it does on a desktop.
  echo "   (other FITS handlers: $(sed -n 's/^image\/fits=//p' /usr/share/applications/mimeinfo.cache))"
  env -i HOME="$work" PATH=/usr/bin:/bin xdg-mime default nubila.desktop image/fits
  default=$(env -i HOME="$work" PATH=/usr/bin:/bin xdg-mime query default image/fits)
  echo "after xdg-mime default: $default"
fi
[ "$default" = nubila.desktop ] || fail "xdg-mime query default image/fits gives $default"

echo "== removing"
$SUDO dpkg -r nubila
left=0
while read -r f; do
  if [ -e "$f" ]; then echo "left behind: $f"; left=1; fi
done < "$files"
[ "$left" = 0 ] || fail "files left behind"
for d in /usr/libexec/nubila /usr/share/nubila; do [ ! -e "$d" ] || fail "$d left behind"; done
! grep -q nubila /usr/share/applications/mimeinfo.cache 2>/dev/null || fail "mimeinfo.cache still names nubila"
[ ! -e /usr/share/mime/packages/nubila.xml ] || fail "MIME package left behind"
status=$(dpkg-query -W -f='${Status}' nubila 2>/dev/null || true)
case "$status" in ""|"unknown ok not-installed"|"deinstall ok not-installed") ;; *) fail "package state: $status" ;; esac
echo "package-test: OK ($deb installed, checked and removed; $(wc -l < "$files") files)"
