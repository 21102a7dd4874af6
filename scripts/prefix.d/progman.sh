# Sourced after the prefix starts (WINEPREFIX set); safe to run again.
# Wine's own PROGMAN.EXE answers no DDE and stays running once started, so a
# run of the uninstaller that finds no Program Manager would leave it behind
# holding the test's output. It is disabled here; the tests that need one
# plant their own server in its place and allow it for that test only.
if [ ! -f "$WINEPREFIX/.lv-progman-off" ]; then
    wine reg add 'HKCU\Software\Wine\DllOverrides' /v progman.exe /d '' /f >/dev/null 2>&1
    touch "$WINEPREFIX/.lv-progman-off"
fi
