#!/bin/bash
# One full uninstall against Wine's own desktop as the Program Manager. Wine's
# desktop answers a "PROGMAN" initiate only with the X11 driver, so this runs
# under Xvfb in a prefix of its own (the others keep the null driver), built
# by scripts/test.sh. Usage: BUILD_DIR=... scripts/test-desktop-dde.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
if [ -z "${LV_IN_XVFB:-}" ]; then
    LV_IN_XVFB=1 exec xvfb-run -a "$0" "$@"
fi
source "$ROOT/scripts/wine-env.sh"
export LV_HOLD_EXE="$BUILD_DIR/tools/lvhold.exe"
display="$DISPLAY"
# Created with the null driver like every prefix, then switched to X11 for good.
lv_wine_start "$BUILD_DIR/wineprefix-x11" win32
wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
# Without a window manager Wine waits 2 s whenever a window closes.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
lv_wine_stop
export DISPLAY="$display"
wineserver -p
# The desktop process must not be a child of a test: ctest would wait for
# the output pipe it inherited. Start it detached, and wait until it is up.
setsid wine explorer.exe /desktop </dev/null >/dev/null 2>&1 &
setsid wine "$LV_HOLD_EXE" </dev/null >/dev/null 2>&1 &
LV_HOLD_PID=$!
for _ in $(seq 1 50); do
    pgrep -f 'explorer.exe /desktop' >/dev/null && break
    sleep 0.2
done
sleep 1
trap lv_wine_stop EXIT
export LV_DESKTOP_DDE=1
# Run the test program itself, its output into a file: under X11 the desktop
# process may still be started on demand by the test and inherit its output,
# and a runner reading a pipe would then wait for the desktop to exit.
out="$BUILD_DIR/desktop-dde.log"
status=0
wine "$BUILD_DIR/tests/test_e2e.exe" --gtest_filter='ProgmanE2E.AgainstWineDesktopAnswerer' "$@" \
    >"$out" 2>&1 </dev/null || status=$?
cat "$out"
exit $status
