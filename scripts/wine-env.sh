#!/bin/bash
# Sourced: a throwaway Wine prefix for one build folder, headless, with a
# persistent wineserver and the desktop process started detached.
#   lv_wine_start PREFIX [win32|win64]   lv_wine_stop

lv_wine_start() {
    export WINEPREFIX="$1"
    local arch="${2:-win32}"
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    unset DISPLAY
    if [ "$arch" = win32 ]; then export WINEARCH=win32; else unset WINEARCH; fi
    if [ ! -f "$WINEPREFIX/.lv-ready" ]; then
        rm -rf "$WINEPREFIX"
        mkdir -p "$(dirname "$WINEPREFIX")"
        wineboot -i >/dev/null 2>&1 || true
        wineserver -w
        # The null display driver gives real windows without a screen; a
        # crash must end the process, never wait in the debugger.
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
        wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
        wineserver -w
        touch "$WINEPREFIX/.lv-ready"
    fi
    wineserver -p 2>/dev/null || true   # already running for this prefix is fine
    # Per-area prefix set-up (drive links and the like); each file is idempotent.
    local hook
    for hook in "$(dirname "${BASH_SOURCE[0]}")"/prefix.d/*.sh; do
        [ -f "$hook" ] && source "$hook"
    done
    if [ -n "${LV_HOLD_EXE:-}" ] && [ -f "$LV_HOLD_EXE" ]; then
        setsid wine "$LV_HOLD_EXE" </dev/null >/dev/null 2>&1 &
        LV_HOLD_PID=$!
        sleep 1
    fi
}

lv_wine_stop() {
    [ -n "${LV_HOLD_PID:-}" ] && kill "$LV_HOLD_PID" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
