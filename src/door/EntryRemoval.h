// Removing one file or directory through a handle whose own path has been
// checked: a link, or anything else that opens as another object than its
// name says, is never acted on. The door's own primitives: only the door's
// objects may call those that change anything (scripts/check-door.sh).
#pragma once

#include <windows.h>

#include "../framework/FileHandle.h"
#include "../util/WidePath.h"

#include <string>

enum class RemovalOutcome
{
    Removed,
    Itself,         // a check's answer: the handle is the entry's own (nothing removed)
    Gone,           // not there: what a removal wants
    Refused,        // the handle's own path is not the entry's: left as it is
    Failed,         // error says why
    Scheduled,      // left to the next restart, which removes it
};

// Why a removal failed, as the decisions about it need to know.
enum class RemovalCause
{
    None,
    Held,           // another process holds it open
    RunningImage,   // opened for deletion, the mark refused: mapped as a program or a module
    NotEmpty,       // a directory that holds something
    Other,          // error says what
};

struct CEntryRemoval
{
    RemovalOutcome outcome = RemovalOutcome::Failed;
    RemovalCause cause = RemovalCause::None;    // why it Failed
    DWORD error = ERROR_SUCCESS;    // the failed call's error
    const char* call = "";          // the call that failed (for the log)
    CHandlePlace actual;            // where the handle's object lies, when it was read
};

// entry: the extended (\\?\) path to open, or name below dir's open handle
// when dir carries one; it must open as the object named name in the
// directory whose place is dir. A read-only file is made
// writable for the removal; when it has other names too, the attribute they
// share is put back before the handle closes.
CEntryRemoval RemoveEntry(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, bool readOnly);

// Opens the entry with the access asked for besides reading its attributes,
// removes nothing, and says whether it is itself: Itself, or Gone, Refused
// or Failed as a removal would. Its place in actual.
CEntryRemoval CheckEntry(const std::wstring& entry, const CHandlePlace& dir, LPCWSTR name, DWORD access = 0);

// Opens entry with the access asked for and checks that it is itself; on
// Itself the handle is open on it.
CEntryRemoval OpenChecked(CFileHandle& handle, const std::wstring& entry, DWORD access, const CHandlePlace& dir,
                          LPCWSTR name);

// Whether the open directory (opened with DELETE) holds anything, listed or
// not (some systems leave out of a listing what they cannot show, a dangling
// link say): ERROR_SUCCESS when it is empty, ERROR_DIR_NOT_EMPTY when it is
// not, another error when it cannot tell. It is marked for deletion and
// unmarked at once; nothing goes. markKept: the mark could not be taken back
// (the error is then that call's): the directory goes when its last handle
// closes, and the caller must fail.
DWORD ProbeDirectory(HANDLE directory, bool& markKept);

// Sets the attributes of the handle's file (none: normal), its times left as they are.
bool SetAttributesByHandle(HANDLE handle, DWORD attributes);

// A failure of call, with the thread's last error, and the cause it shows.
CEntryRemoval FailedCall(const char* call);
