#!/usr/bin/env bash
# Builds the Debian package from this build tree, unpacks it and checks what a user gets:
# the unpacked tool runs as the built one, the menu entry, icon and metainfo are in place and
# valid, dependencies were computed from the binaries, and lintian finds no error.
# usage: package_test.sh BUILD_DIR BUILT_TOOL APP_ID
set -euo pipefail
build=$1 tool=$2 id=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Runs after the build, so cpack's own build step finds nothing to do.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
shopt -s nullglob
debs=("$work"/out/zentrivo_*.deb)
deb=${debs[0]:-}
[ -f "$deb" ] || fail "no zentrivo_*.deb in $work/out"
root=$work/root
dpkg-deb -x "$deb" "$root"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6core6 libqt6widgets6 libcurl4; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

version=$("$root/usr/bin/zentrivo-tool" --version) || fail "unpacked zentrivo-tool --version"
grep -Eq '^zentrivo-tool [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$' <<<"$version" || fail "version: $version"
[ "$version" = "$("$tool" --version)" ] || fail "version differs from the built tool"
"$root/usr/bin/zentrivo-tool" catalogue >"$work/catalogue" || fail "unpacked catalogue"
"$tool" catalogue | cmp -s - "$work/catalogue" || fail "catalogue differs from the built tool"
[ -s "$work/catalogue" ] || fail "empty catalogue"

desktop=$root/usr/share/applications/$id.desktop
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
for f in "$root/usr/bin/zentrivo" "$desktop" "$metainfo" \
    "$root/usr/share/man/man1/zentrivo-tool.1.gz" "$root/usr/share/doc/zentrivo/copyright"; do
    [ -f "$f" ] || fail "missing ${f#"$root"}"
done
icon=$(sed -n 's/^Icon=//p' "$desktop")
for f in scalable/apps/$icon.svg 48x48/apps/$icon.png 256x256/apps/$icon.png; do
    [ -f "$root/usr/share/icons/hicolor/$f" ] || fail "icon $f missing"
done
file -b "$root/usr/bin/zentrivo" | grep -q ', stripped' || fail "zentrivo is not stripped"

if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
fi
if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" || fail "lintian"
fi
echo "package ok: $(basename "$deb")"
