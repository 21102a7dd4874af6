#!/bin/bash
# The test command: installs what is missing, builds, and runs every test
# under Wine, headless. Exits non-zero on any failure.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
source "$ROOT/scripts/setup.sh"
"$ROOT/scripts/build.sh"
source "$ROOT/scripts/wine-env.sh"
export LV_HOLD_EXE="$BUILD_DIR/tools/lvhold.exe"
lv_wine_start "$BUILD_DIR/wineprefix" win32
trap lv_wine_stop EXIT
cd "$BUILD_DIR"
# The code page 932 suite sets LANG for itself; LC_ALL would override it.
unset LC_ALL
status=0
# A process that keeps a test's output pipe would make ctest wait for ever:
# bound the whole run instead.
timeout -k 10 2400 ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
lv_wine_stop
trap - EXIT
# The whole uninstall once more in a 64-bit prefix, and once against Wine's
# own desktop as the Program Manager (under Xvfb).
if [ $# -eq 0 ]; then
    timeout -k 10 900 "$ROOT/scripts/test-win64.sh" || status=$?
    timeout -k 10 600 "$ROOT/scripts/test-desktop-dde.sh" || status=$?
fi
exit $status
