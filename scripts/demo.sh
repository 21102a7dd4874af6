#!/bin/bash
# The main command: builds the uninstaller and runs it against a demo
# installation of Lumivell Deluxe in a throwaway Wine prefix. With a display
# the real windows open for you to click; without one the demo answers them
# (Continue, Yes, Delete, OK) and prints what each window showed.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
source "$ROOT/scripts/setup.sh"
LV_TARGETS="lvuninst lvdemo test_tools" "$ROOT/scripts/build.sh" >/dev/null
source "$ROOT/scripts/wine-env.sh"

PREFIX="$(mktemp -d /tmp/lvdemo-prefix.XXXXXX)"
SAVED_DISPLAY="${DISPLAY:-}"
cleanup() { lv_wine_stop; rm -rf "$PREFIX"; }
trap cleanup EXIT
lv_wine_start "$PREFIX/wine" win32

mode=""
if [ -n "$SAVED_DISPLAY" ] && [ "${LV_DEMO_HEADLESS:-0}" != 1 ]; then
    # A screen: the X11 driver shows the real windows.
    export DISPLAY="$SAVED_DISPLAY"
    wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
    mode="--interactive"
fi
wine "$BUILD_DIR/tools/lvdemo.exe" "$(winepath -w "$BUILD_DIR/LVUNINST.EXE" 2>/dev/null)" $mode
