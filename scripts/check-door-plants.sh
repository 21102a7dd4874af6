#!/bin/bash
# Shows that scripts/check-door.sh holds: each row plants one changing call
# in an object of a folder outside the door, beside the built objects, and
# the check must fail naming it; the same call in the door's folder passes.
#   scripts/check-door-plants.sh SRC_DIR OBJECT_DIR CXX
set -euo pipefail
SRC="$1" OBJECTS="$2" CXX="$3"
CHECK="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/check-door.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# folder|what it calls|the line
rows=(
  'files|DeleteFileW|void Plant() { DeleteFileW(L"x"); }'
  'app|MoveFileExW|void Plant() { MoveFileExW(L"x", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }'
  'registry|RegSetValueExW|void Plant(HKEY k) { RegSetValueExW(k, L"v", 0, REG_DWORD, nullptr, 0); }'
  'registry|NtDeleteKey|extern "C" LONG NTAPI NtDeleteKey(HANDLE); void Plant(HANDLE k) { NtDeleteKey(k); }'
  'progman|PostMessageA|void Plant(HWND s, HWND c, HGLOBAL b) { PostMessageA(s, WM_DDE_EXECUTE, (WPARAM)c, (LPARAM)b); }'
  'progman|SendMessageA|void Plant(HWND s, HWND c, HGLOBAL b) { SendMessageA(s, WM_DDE_EXECUTE, (WPARAM)c, (LPARAM)b); }'
  'progman|CreateProcessW|void Plant(STARTUPINFOW* i, PROCESS_INFORMATION* p) { CreateProcessW(L"P", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, i, p); }'
  'progman|EnableWindow|void Plant(HWND s) { EnableWindow(s, FALSE); }'
  'files|RemoveEntry|void Plant(const CHandlePlace& d) { RemoveEntry(L"x", d, L"x", false); }'
  'files|SetAttributesByHandle|void Plant(HANDLE h) { SetAttributesByHandle(h, 0); }'
  'progman|CRealDoor::PostCommand|void Plant(CRealDoor& d, HWND s, HWND c, HGLOBAL b) { d.CRealDoor::PostCommand(s, c, b); }'
)
failures=0
compile() {   # folder line -> object path
    mkdir -p "$work/$1/src/$2"
    printf '#include <windows.h>\n#include <dde.h>\n#include "door/Door.h"\n%s\n' "$3" > "$work/$1/Plant.cpp"
    "$CXX" -std=c++17 -c -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0601 -I"$SRC" "$work/$1/Plant.cpp" \
        -o "$work/$1/src/$2/Plant.cpp.obj"
}
for i in "${!rows[@]}"; do
    IFS='|' read -r folder call line <<<"${rows[$i]}"
    compile "row$i" "$folder" "$line"
    if out=$("$CHECK" "$SRC" "$OBJECTS" "$work/row$i" 2>&1); then
        echo "FAIL row $i ($call in src/$folder/): the check passed"; failures=$((failures + 1))
    elif ! grep -q "src/$folder/Plant.cpp.obj" <<<"$out" || ! grep -q "$call" <<<"$out"; then
        echo "FAIL row $i ($call in src/$folder/): the check failed without naming it:"; echo "$out"
        failures=$((failures + 1))
    else
        echo "ok   row $i: $call in src/$folder/ fails the check"
    fi
    compile "door$i" door "$line"
    if ! out=$("$CHECK" "$SRC" "$OBJECTS" "$work/door$i" 2>&1); then
        echo "FAIL row $i ($call in src/door/): the door may make it:"; echo "$out"; failures=$((failures + 1))
    fi
done
exit $((failures != 0))
