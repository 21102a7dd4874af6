#!/bin/bash
# Fails when code outside src/door/ calls a Win32 function that changes the
# machine (removes, renames, rewrites attributes or registry data, or sends a
# Program Manager command that changes groups): every change goes through the door.
#   scripts/check-door.sh [SRC_DIR]
set -euo pipefail
SRC="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src}"
calls='DeleteFile[AW]?|RemoveDirectory[AW]?|RegDeleteKey(Ex)?[AW]?|RegDeleteValue[AW]?|RegDeleteTree[AW]?|[NZ]tDeleteKey|RegSetValue(Ex)?[AW]?|SetFileAttributes[AW]?|MoveFile(Ex|WithProgress)?[AW]?|SetFileInformationByHandle|SHFileOperation[AW]?|ProgmanDeleteGroup|ProgmanDeleteItem|ProgmanCreateGroup|ProgmanSelectGroup'
# The framework's own file statics and the Program Manager client's command
# layer are where those calls are defined, not where a step makes them.
hits=$(grep -rnE "\b($calls)\s*\(" "$SRC" --include='*.cpp' --include='*.h' \
       | grep -vE "^$SRC/door/" \
       | grep -vE "^$SRC/framework/CFile\.cpp:" \
       | grep -vE "^$SRC/progman/DdeClient\.(cpp|h):" || true)
if [ -n "$hits" ]; then
    echo "Calls that change the machine outside the door:"
    echo "$hits"
    exit 1
fi
echo "Only the door changes the machine."
