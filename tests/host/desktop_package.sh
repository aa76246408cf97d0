#!/usr/bin/env bash
# The installed tree and the Debian package: menu entry and AppStream data pass their
# validators, the package declares its dependencies and holds the files, and the program from
# the unpacked package answers --version. Usage: desktop_package.sh BUILD_DIR
set -uo pipefail
build=$(realpath "${1:-build}")
root=$(realpath "$(dirname "$0")/../..")
version=$(sed -nE 's/^project\(.* VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
id=com.orptamuri.desktop
files=(
  usr/bin/orp-tamuri
  usr/share/applications/$id.desktop
  usr/share/metainfo/$id.metainfo.xml
  usr/share/icons/hicolor/32x32/apps/$id.png
  usr/share/icons/hicolor/48x48/apps/$id.png
  usr/share/icons/hicolor/64x64/apps/$id.png
  usr/share/icons/hicolor/128x128/apps/$id.png
)

cmake --install "$build" --prefix "$scratch/prefix/usr" >/dev/null
check "cmake --install" test $? -eq 0
for f in "${files[@]}"; do check "installed $f" test -f "$scratch/prefix/$f"; done
check "desktop-file-validate" desktop-file-validate "$scratch/prefix/usr/share/applications/$id.desktop"
check "appstreamcli validate" appstreamcli validate --no-net \
  "$scratch/prefix/usr/share/metainfo/$id.metainfo.xml"
check "the AppStream release is the project's version" \
  grep -q "<release version=\"$version\"" "$scratch/prefix/usr/share/metainfo/$id.metainfo.xml"
check "the window class is the one the entry names" \
  grep -qx "StartupWMClass=$id" "$scratch/prefix/usr/share/applications/$id.desktop"

(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1)
check "cpack builds the package" test $? -eq 0 || cat "$scratch/cpack.log"
deb=$(ls "$build"/package/orp-tamuri_"$version"_*.deb 2>/dev/null | head -1)
check "the package is named after the version" test -n "$deb"
if [ -n "$deb" ]; then
  info=$(dpkg-deb --info "$deb")
  depends=$(sed -n 's/^ Depends: //p' <<<"$info")
  for lib in libwebkit2gtk-4.1 libgtk-3 libsecret-1 libsqlite3 libcurl; do
    check "Depends names $lib" grep -q "$lib" <<<"$depends"
  done
  contents=$(dpkg-deb --contents "$deb")
  for f in "${files[@]}"; do check "package holds $f" grep -q " \./$f\$" <<<"$contents"; done
  dpkg-deb -x "$deb" "$scratch/root"
  check "the unpacked program answers --version" \
    grep -qx "ORP Tamuri $version" <("$scratch/root/usr/bin/orp-tamuri" --version)
fi
[ "$failures" -eq 0 ]
