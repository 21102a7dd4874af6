# Sourced after the prefix starts (WINEPREFIX set); safe to run again.
# Drive D: is a folder inside the prefix, never made current by a test, so its
# current directory is its root; E: is no drive at all.
mkdir -p "$WINEPREFIX/drive_d"
if [ "$(readlink "$WINEPREFIX/dosdevices/d:" 2>/dev/null)" != "../drive_d" ]; then
    rm -f "$WINEPREFIX/dosdevices/d:"
    ln -s ../drive_d "$WINEPREFIX/dosdevices/d:"
fi
rm -f "$WINEPREFIX/dosdevices/e:" "$WINEPREFIX/dosdevices/e::"
