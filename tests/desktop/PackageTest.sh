#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks its dependencies and file list, has Debian's
# package checker find nothing to say, installs it into a scratch folder with its own dpkg
# database, and removes it again.
# Usage: PackageTest.sh BUILD_DIR APP_ID ICONTOOL WINDOW_XPM
set -euo pipefail
build=$1 id=$2 icontool=$3 xpm=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# As strict a umask as a builder may have: it must not reach the package's folders.
umask 077
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = sonbrel ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libasound2 libjack-jackd2-0; do
  [[ ", $depends," =~ [,\ ]$lib[\ ,] ]] || fail "Depends lacks $lib"
done
# And every library the program loads, whatever it is: libdbus-1-3 joins them once the sound
# device asks RealtimeKit for real-time scheduling.
dpkg-deb -x "$deb" "$scratch/unpacked"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
names=$(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g')
for so in $(readelf -d "$scratch/unpacked/usr/bin/sonbrel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  owner=$(dpkg -S "*/$multiarch/$so" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] || fail "no package here holds $so"
  grep -qxF "$owner" <<<"$names" || fail "Depends lacks $owner, which holds $so"
done

expected=$(printf '%s\n' \
  ./usr/bin/sonbrel \
  "./usr/share/applications/$id.desktop" \
  ./usr/share/doc/sonbrel/changelog.gz \
  ./usr/share/doc/sonbrel/copyright \
  ./usr/share/man/man1/sonbrel.1.gz \
  "./usr/share/icons/hicolor/32x32/apps/$id.png" \
  "./usr/share/icons/hicolor/scalable/apps/$id.svg" \
  "./usr/share/metainfo/$id.metainfo.xml" | sort)
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
echo "Files:"
echo "$actual"
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual") >&2 || true; fail "file list"; }

# Any error or warning is a fault. Were an override ever needed, it would go in the package with a
# one-line reason beside it.
rc=0
lintian --fail-on error,warning "$deb" >"$scratch/lintian.out" 2>"$scratch/lintian.err" || rc=$?
[ "$rc" -eq 0 ] && [ ! -s "$scratch/lintian.out" ] ||
  { cat "$scratch/lintian.out" "$scratch/lintian.err" >&2; fail "lintian: status $rc"; }
echo "lintian: nothing to say"

# A private dpkg database holding only the package's dependencies, taken from this machine, so
# dpkg checks them as on a real system while nothing outside the scratch folder is touched.
root=$scratch/root admin=$scratch/admin
mkdir -p "$root" "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/available"
: >"$admin/status"
IFS=',' read -ra deps <<<"$depends"
for dep in "${deps[@]}"; do
  name=$(echo "$dep" | sed 's/[|(].*//' | tr -d ' ')
  dpkg-query -s "$name" >>"$admin/status" 2>/dev/null || fail "dependency $name is not installed here"
  echo >>"$admin/status"
  : >"$admin/info/$(dpkg-query -W -f='${binary:Package}' "$name").list"
done
dpkg=(dpkg --force-not-root --instdir="$root" --admindir="$admin" --log=/dev/null)
"${dpkg[@]}" -i "$deb" || fail "dpkg -i"
status() { dpkg-query --admindir="$admin" -W -f='${Status}' sonbrel 2>/dev/null || true; }
[ "$(status)" = "install ok installed" ] || fail "not installed: $(status)"
[ -x "$root/usr/bin/sonbrel" ] || fail "no executable sonbrel"
"$icontool" same "$root/usr/share/icons/hicolor/32x32/apps/$id.png" "$xpm" || fail "installed icon is not the window's"

"${dpkg[@]}" --purge sonbrel || fail "dpkg --purge"
left=$(find "$root" -mindepth 1 ! -type d)
[ -z "$left" ] || fail "left behind after purge: $left"
[ "$(status)" != "install ok installed" ] || fail "still installed after purge"
echo "installed and purged cleanly"
