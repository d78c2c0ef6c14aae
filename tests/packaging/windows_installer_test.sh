#!/usr/bin/env bash
# The Windows installer under Wine, as a user meets it: scripts/package-windows makes the
# setup and the zip from this build; a silent install (/S) puts the program into
# %LOCALAPPDATA%\Programs\Zentrivo with its uninstall entry and Start-menu shortcut; the
# installed tool prints what the Linux tool prints, the installed program starts on the DLLs
# and plugins shipped with it; an update from the loopback FTP server replaces the installed
# files (the running tool's own .exe too); the silent uninstall removes the program and leaves
# the user's data.
# usage: windows_installer_test.sh SOURCE_DIR WINDOWS_BUILD_DIR LINUX_TOOL
set -euo pipefail
src=$1 build=$2 linux_tool=$3
work=$(mktemp -d)
ftp_pid=
cleanup() {
    [ -n "$ftp_pid" ] && kill "$ftp_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
# A step that fails without its own message (set -e) still says where.
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND (exit $?)" >&2' ERR
# A value Wine is asked for: a query that answers nothing while other Wine programs start
# beside this test is asked again.
wine_value() {
    local out
    for _ in 1 2 3 4 5; do
        out=$("$@" 2>/dev/null | tr -d '\r') || true
        [ -n "$out" ] && { echo "$out"; return 0; }
        sleep 1
    done
    fail "Wine gave no answer to: $*"
}
[ -x "$linux_tool" ] || fail "the Linux tool $linux_tool is missing (build the Linux tree first)"
. "$build/wine-env"
# The installed programs must find everything in their own folder: no SDK on the search path.
unset WINEPATH
winp() { echo "Z:$1" | tr / '\\'; }

"$src/scripts/package-windows" "$build" "$work/out" >"$work/package.log" 2>&1 ||
    { cat "$work/package.log"; fail "scripts/package-windows"; }
version=$(sed -n 's/^project(Zentrivo VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
setup=$work/out/Zentrivo-$version-setup.exe
zip=$work/out/Zentrivo-$version-portable.zip
[ -f "$setup" ] || fail "no $setup"
[ -f "$zip" ] || fail "no $zip"

# Only what the programs need: no test or SDK-only DLLs, no offscreen plugin.
listing=$(cd "$work/out/Zentrivo" && find . -type f | sort)
for want in zentrivo.exe zentrivo-tool.exe Qt6Core.dll Qt6Widgets.dll libcurl.dll \
    libcrypto-3-x64.dll libstdc++-6.dll platforms/qwindows.dll; do
    grep -qx "./$want" <<<"$listing" || fail "the package lacks $want: $listing"
done
for unwanted in Qt6Test.dll libssl-3-x64.dll platforms/qoffscreen.dll curl.exe; do
    grep -qx "./$unwanted" <<<"$listing" && fail "the package holds $unwanted"
done
unzip_list=$(/usr/bin/python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "$zip")
[ "$unzip_list" = "$(sed 's|^\./|Zentrivo/|' <<<"$listing")" ] || fail "the zip differs from the folder"

appdata=$(wine_value wine cmd /c 'echo %LOCALAPPDATA%')
[ -n "$appdata" ] || fail "no %LOCALAPPDATA% in Wine"
inst_win="$appdata\\Programs\\Zentrivo"
inst=$(wine_value winepath -u "$inst_win")
roaming=$(wine_value wine cmd /c 'echo %APPDATA%')
startmenu=$(wine_value winepath -u "$roaming\\Microsoft\\Windows\\Start Menu\\Programs")
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zentrivo'
rm -rf "$inst"

# A user's data that must outlive the program.
userdata=$(wine_value winepath -u "$appdata")/../../Documents/Zentrivo
mkdir -p "$userdata"
echo "captured" >"$userdata/keep.txt"

wine "$(winp "$setup")" /S || fail "silent install"
for _ in $(seq 60); do [ -f "$inst/Uninstall.exe" ] && break; sleep 1; done
[ -f "$inst/zentrivo.exe" ] || fail "nothing installed in $inst"
cmp -s "$inst/zentrivo-tool.exe" "$work/out/Zentrivo/zentrivo-tool.exe" || fail "installed tool differs"
[ -f "$startmenu/Zentrivo.lnk" ] || fail "no Start-menu shortcut in $startmenu"
wine reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r' | grep -q 'Uninstall.exe' ||
    fail "no uninstall entry under $key"
wine reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "$version" ||
    fail "uninstall entry without version $version"

# The installed tool says what the Linux tool says. Each build prints the date its own tree
# was configured on (two trees may be configured on different days): each "built" line is
# held to its own tree's date, and everything else must be equal.
build_date() {
    sed -n 's/^#define ZENTRIVO_BUILD_DATE "\(.*\)"$/\1/p' "$1/platform/version_info_generated.h" 2>/dev/null
}
linux_build=$(dirname "$(dirname "$linux_tool")")
win_date=$(build_date "$build")
linux_date=$(build_date "$linux_build")
[ -n "$win_date" ] || fail "no build date in $build"
[ -n "$linux_date" ] || fail "no build date in $linux_build"
"$linux_tool" --version | grep -qx "built $linux_date" || fail "the Linux tool is not of $linux_build"
for args in "--version" "catalogue"; do
    got=$(wine "$inst_win\\zentrivo-tool.exe" $args 2>&1 | tr -d '\r') || fail "installed tool $args"
    want=$("$linux_tool" $args 2>&1 | sed "s/^built $linux_date\$/built $win_date/")
    [ "$got" = "$want" ] || fail "zentrivo-tool $args differs from Linux:
--- Windows
$got
--- Linux
$want"
done

# The installed program starts on what was shipped with it (offscreen: for the test only the
# plugin comes from the SDK) and shows its main window, which it says on its error stream when
# there is no screen; nothing in the error log.
errlog=$(wine_value winepath -u 'C:\Users\Public\Zentrivo Error.log')
rm -f "$errlog"
# Its daily update check would ask the compiled-in server: no network but its own loopback.
unshare -n true 2>/dev/null || fail "unshare -n is needed to start the program without a network"
WINEQT_QPA_PLATFORM_PLUGIN_PATH="$(winp "$ZENTRIVO_WIN_PREFIX/plugins/platforms")" \
    unshare -n wine "$inst_win\\zentrivo.exe" >"$work/app.log" 2>&1 &
app=$!
for _ in $(seq 120); do
    grep -qs "^Zentrivo: main window shown" "$work/app.log" && break
    kill -0 "$app" 2>/dev/null || break
    sleep 1
done
grep -q "^Zentrivo: main window shown" "$work/app.log" ||
    { cat "$work/app.log"; fail "the installed program did not show its main window"; }
kill -0 "$app" 2>/dev/null || { cat "$work/app.log"; fail "the installed program ended"; }
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
[ ! -s "$errlog" ] || fail "the program logged an error: $(cat "$errlog")"

# An update from the loopback FTP server replaces the installed files, the running tool too.
openssl genpkey -algorithm ed25519 -out "$work/key.pem" 2>/dev/null
openssl pkey -in "$work/key.pem" -pubout -out "$work/key.pub.pem"
mkdir -p "$work/new" "$work/server"
for f in zentrivo.exe zentrivo-tool.exe; do
    cp "$inst/$f" "$work/new/$f"
    printf 'update %s\n' "$f" >>"$work/new/$f" # trailing bytes: still the same program
done
"$linux_tool" update publish --version 9.0.0.1 --key "$work/key.pem" --out "$work/server/systemfw" \
    --from "$work/new" zentrivo.exe zentrivo-tool.exe >/dev/null || fail "publish"
coproc FTP { exec /usr/bin/python3 "$src/tests/update/ftp_server.py" --root "$work/server" --user updater \
    --password secret; }
ftp_pid=$FTP_PID
read -r -t 30 port <&"${FTP[0]}" || fail "the FTP server did not start"
wine "$inst_win\\zentrivo-tool.exe" update install --program-dir "$inst_win" --ftp "127.0.0.1:$port" \
    --user updater --password secret --public-key "$(winp "$work/key.pub.pem")" \
    --current-version "$version" >"$work/update.log" 2>&1 || { cat "$work/update.log"; fail "update install"; }
for f in zentrivo.exe zentrivo-tool.exe; do
    cmp -s "$inst/$f" "$work/new/$f" || fail "the update did not replace $f"
done
wine "$inst_win\\zentrivo-tool.exe" --version >/dev/null 2>&1 || fail "the updated tool does not start"

# The silent uninstall leaves nothing of the program; the user's data stays.
wine "$inst_win\\Uninstall.exe" /S || fail "silent uninstall"
for _ in $(seq 60); do [ -e "$inst" ] || break; sleep 1; done
[ ! -e "$inst" ] || fail "left behind: $(find "$inst")"
[ ! -e "$startmenu/Zentrivo.lnk" ] || fail "the shortcut stayed"
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry stayed"
[ "$(cat "$userdata/keep.txt")" = captured ] || fail "the user's data went"
rm -rf "$userdata"
echo "installer, zip, update and uninstall under Wine: OK"
