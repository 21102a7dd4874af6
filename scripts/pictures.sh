#!/bin/bash
# Pictures for the README: runs the real uninstaller under Xvfb with Wine's
# X11 driver and saves screenshots of its windows into docs/:
# confirm.png, progress.png, deletefile.png, final.png.
#   scripts/pictures.sh
# bench/picdriver.cpp steps through the windows and says when to shoot. The
# progress window shows for a moment only, so it is shot while the "Delete
# File?" question is open (seeded: MFCANS32.DLL at its last reference).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

source "$ROOT/scripts/setup.sh"
# import comes with the real imagemagick (the preinstalled convert is a
# stand-in); fonts-wine draws "MS Sans Serif" at Windows metrics.
missing=""
dpkg -s imagemagick >/dev/null 2>&1 || missing="imagemagick"
dpkg -s fonts-wine >/dev/null 2>&1 || missing="$missing fonts-wine"
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
if [ -z "${LV_PICTURES_XVFB:-}" ]; then
    exec env LV_PICTURES_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

LV_TARGETS="lvuninst picdriver" "$ROOT/scripts/build.sh" >/dev/null
source "$ROOT/scripts/wine-env.sh"
SCREEN="$DISPLAY"
PREFIX="$BUILD_DIR/pictures-prefix"
lv_wine_start "$PREFIX" win32 >/dev/null 2>&1 </dev/null
export DISPLAY="$SCREEN"
cleanup() { lv_wine_stop >/dev/null 2>&1; }
trap cleanup EXIT
# Real pixels: the X11 driver, and no 2 s wait for a window manager on close.
wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

# This Wine looks for its own fonts only in the prefix: without them every
# face is a substitute whose wider letters clip the dialogs' texts.
cp -n /usr/share/wine/fonts/* "$PREFIX/drive_c/windows/Fonts/" 2>/dev/null || true

# An installation: a tree, the uninstaller beside its settings outside it, its
# uninstall entry, and a shared DLL at its last reference (given back only
# while the entry is there).
C="$PREFIX/drive_c"
INSTALL="$C/Program Files/Lumivell Deluxe"
rm -rf "$INSTALL" "$C/Lumivell Setup" "$C/pictures"
mkdir -p "$INSTALL/CLIPART" "$INSTALL/FONTS" "$C/Lumivell Setup" "$C/pictures"
for f in LVX.EXE RVRUN.EXE CLIPART/BIRDS.CLP CLIPART/TREES.CLP FONTS/SCRIPT.FON; do
    echo "Lumivell Deluxe $f" >"$INSTALL/$f"
done
INI='[Registry]\r\nName=Lumivell Deluxe\r\nVersion=4.0\r\nCompany=Lumivell Software\r\n'
printf "$INI" >"$INSTALL/RVREG.INI"
printf "$INI" >"$C/Lumivell Setup/RVREG.INI"
cp "$BUILD_DIR/LVUNINST.EXE" "$C/Lumivell Setup/"
wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumivell Deluxe 4.0' \
    /v DisplayName /d 'Lumivell Deluxe' /f >/dev/null 2>&1
echo "shared" >"$C/windows/system32/MFCANS32.DLL"
wine reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\SharedDLLs' \
    /v 'C:\windows\system32\MFCANS32.DLL' /t REG_DWORD /d 1 /f >/dev/null 2>&1

mkdir -p "$ROOT/docs"
SHOTS="$C/pictures"
wine "$BUILD_DIR/bench/picdriver.exe" 'C:\Lumivell Setup\LVUNINST.EXE' \
    'C:\Program Files\Lumivell Deluxe' 'C:\pictures' </dev/null >"$SHOTS/driver.log" 2>&1 &
DRIVER=$!
shot=0
while kill -0 "$DRIVER" 2>/dev/null; do
    for want in "$SHOTS"/*.want; do
        [ -e "$want" ] || continue
        name="$(basename "$want" .want)"
        read -r x y w h <"$want"
        import -window root -crop "${w}x${h}+${x}+${y}" +repage "$ROOT/docs/$name.png"
        rm -f "$want"
        touch "$SHOTS/$name.done"
        echo "docs/$name.png (${w}x${h})"
        shot=$((shot + 1))
    done
    sleep 0.1
done
status=0
wait "$DRIVER" || status=$?
tr -d '\r' <"$SHOTS/driver.log"
if [ "$status" -ne 0 ] || [ "$shot" -ne 4 ]; then
    echo "pictures: the driver failed ($status) after $shot of 4 pictures" >&2
    exit 1
fi
