#!/bin/bash
# The end-to-end uninstall once more in a 64-bit prefix (a program of the
# product running among 64-bit processes, and a shared count kept under its
# SysWOW64 name), where the 32-bit program sees the registry and
# system-directory views that 64-bit Windows gives a 32-bit process; the
# uninstaller removed from its own tree; and the
# tree's boundary, registry links and extension keys, which must hold on the native side too.
# Uses the build scripts/test.sh made.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
source "$ROOT/scripts/wine-env.sh"
export LV_HOLD_EXE="$BUILD_DIR/tools/lvhold.exe"
export LV_EXPECT_WOW64=1
lv_wine_start "$BUILD_DIR/wineprefix64" win64
trap lv_wine_stop EXIT
cd "$BUILD_DIR"
ctest --output-on-failure -R '^(backup\.|restore\.|e2e\.(UndoE2E\.|ProgmanE2E\.|RunningProgramE2E\.|OwnTreeE2E\.|SharedE2E\.CountUnderTheSysWow64Name$|RegistryLinkE2E\.|TreeBoundary(E2E)?\.|Evidence(E2E)?\.|NamesE2E\.|OtherDriveE2E\.)|registry\.KeyTree\.(Links|Dangling)|registry\.RegistrationSteps\.ExtensionKey|files\.TreeGuard\.|files\.TreeEntries\.|files\.EntryRemoval\.|util\.InstallTree\.)' "$@"
