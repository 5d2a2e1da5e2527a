#!/bin/sh
# Builds the Debian package from the build folder, unpacks it into a
# throwaway root (the machine's own packages stay as they are) and checks
# what a user gets: the installed program answers --version and --help,
# the manual page is there and renders, the dependencies are the run-time
# libraries, and lintian reports no error.
# Usage: check_package.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$work/out/sealchat_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$work/out"; fail "no package named $deb"; }
echo "package: $(basename "$deb"), $(wc -c <"$deb") bytes"

dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/sealchat
[ "$("$program" --version)" = "sealchat $version" ] || fail "installed sealchat --version"
"$program" --help | head -n 1 | grep -qx 'Usage: sealchat \[OPTION\]\.\.\.' ||
  fail "installed sealchat --help"

page=$work/root/usr/share/man/man1/sealchat.1.gz
[ -f "$page" ] || fail "no manual page at usr/share/man/man1/sealchat.1.gz"
lint=$(gzip -dc "$page" | mandoc -Tlint 2>&1) || true
[ -z "$lint" ] || fail "mandoc -Tlint on the installed page: $lint"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'two-party terminal chat' ||
  fail "man -l does not render the installed page"
gzip -dc "$page" | grep -q "^\.TH SEALCHAT 1 .* \"sealchat $version\"" ||
  fail "the manual page does not name version $version in its title line"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case "$depends" in *libsdl1.2debian*) ;; *) fail "SDL 1.2's run-time package missing from Depends" ;; esac
case "$depends" in *-dev*) fail "a development package in Depends" ;; esac

lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"
echo "package checks passed"
