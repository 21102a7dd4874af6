#!/bin/bash
# Fails when anything outside the door can change the machine: proved from
# the build. After the build, only the door's objects (src/door/) may
# reference the import of a call that removes, renames, rewrites attributes
# or registry data, starts or ends a program, or posts or sends a window
# message to another program (a Program Manager execute is one), and only
# they may call the door's own primitives. The source is also searched for
# those calls by name, comments aside.
#   scripts/check-door.sh [SRC_DIR [OBJECT_DIR...]]
# OBJECT_DIR: where the objects of the core library lie (their paths keep
# the source's folders: .../src/door/Door.cpp.obj). NM: the toolchain's nm.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SRC="${1:-$ROOT/src}"
shift || true
# By hand, with no object folder named: the core library of the usual build.
[ $# -eq 0 ] && set -- "${BUILD_DIR:-$ROOT/build}/CMakeFiles/lvcore.dir"
NM="${NM:-i686-w64-mingw32-nm}"
status=0

calls='DeleteFile[AW]?|RemoveDirectory[AW]?|RegDeleteKey(Ex)?[AW]?|RegDeleteValue[AW]?|RegDeleteTree[AW]?|[NZ]tDeleteKey|RegSetValue(Ex)?[AW]?|RegSetKeyValue[AW]?|SetFileAttributes[AW]?|MoveFile(Ex|WithProgress)?[AW]?|SetFileInformationByHandle|SHFileOperation[AW]?|CreateProcess[AW]?|TerminateProcess|PostMessage[AW]?|PostThreadMessage[AW]?|DdeClientTransaction'
hits=$(grep -rnE "\b($calls)\s*\(" "$SRC" --include='*.cpp' --include='*.h' \
       | grep -vE "^$SRC/door/" | grep -vE "^[^:]+:[0-9]+:\s*//" || true)
if [ -n "$hits" ]; then
    echo "Calls that change the machine outside the door:"
    echo "$hits"
    status=1
fi

# Imports (as the 32-bit objects name them) that change the machine.
imports='__imp__(DeleteFile[AW]?|RemoveDirectory[AW]?|MoveFile(Ex|WithProgress)?[AW]?|ReplaceFile[AW]?|CopyFile(Ex)?[AW]?|CreateDirectory(Ex)?[AW]?|CreateHardLink[AW]?|CreateSymbolicLink[AW]?|SetFileAttributes[AW]?|SetFileInformationByHandle|SHFileOperation[AW]?|RegDeleteKey(Ex)?[AW]?|RegDeleteValue[AW]?|RegDeleteTree[AW]?|RegSetValue(Ex)?[AW]?|RegSetKeyValue[AW]?|RegCreateKey(Ex)?[AW]?|CreateProcess[AW]?|WinExec|ShellExecute(Ex)?[AW]?|TerminateProcess|EnableWindow|PostMessage[AW]|PostThreadMessage[AW]|SendMessageTimeout[AW]|SendNotifyMessage[AW]|DdeClientTransaction)@|_[NZ]tDeleteKey@'
# The dialogs send messages to their own controls; nothing else sends one.
senders='/src/(app/UninstallDlg|removal/ProgressDlg)\.cpp'
# The door's own primitives, and the changes of a door named past the one
# a step was given (a preview's would be bypassed).
primitives='(RemoveEntry|ProbeDirectory|SetAttributesByHandle)\(|C(Real|Preview)?Door::(RemoveTree|Take|Schedule|ProbeTree|DeleteSharedFile|DeleteKey|SetCount|SetRecord|DeleteValue|ChangeProgramManager|ExitProgramManager|PostCommand|EnableProgramManager|StartProgramManager|EndProgramManager|ChangeOwnFile)'

mapfile -d '' all < <(find "$@" -name '*.obj' -print0 2>/dev/null)
if [ $# -gt 0 ] && [ ${#all[@]} -eq 0 ]; then
    echo "No objects found in $*: build first."
    exit 1
fi
outside=()
for obj in "${all[@]}"; do
    case "$obj" in */src/door/*) ;; *) outside+=("$obj") ;; esac
done
if [ ${#outside[@]} -gt 0 ]; then
    # "object: U symbol", one line per reference.
    refs=$("$NM" -A -u "${outside[@]}" | sed -E 's/: +U +/: /')
    demangled=$("$NM" -A -C -u "${outside[@]}" | sed -E 's/: +U +/: /')
    found=$( { grep -E ": ($imports)" <<<"$refs" || true
               grep -E ': __imp__SendMessage[AW]@' <<<"$refs" | grep -vE "${senders}\.obj: " || true
               grep -E ": ($primitives)" <<<"$demangled" || true
             } | sort -u)
    if [ -n "$found" ]; then
        echo "References outside the door to calls that change the machine:"
        echo "$found" | sed 's/^/    /'
        status=1
    fi
fi
[ $status -eq 0 ] && echo "Only the door changes the machine."
exit $status
