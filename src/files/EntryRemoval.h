// Removing one file or directory through a handle whose own path has been
// checked: a link, or anything else that opens as another object than its
// name says, is never acted on.
#pragma once

#include <windows.h>

#include <string>

enum class RemovalOutcome
{
    Removed,
    Gone,           // not there: what a removal wants
    Refused,        // the handle's own path is not the entry's: left as it is
    Failed,         // error says why
};

struct CEntryRemoval
{
    RemovalOutcome outcome = RemovalOutcome::Failed;
    DWORD error = ERROR_SUCCESS;    // the failed call's error
    const char* call = "";          // the call that failed
    std::wstring actual;            // the handle's own path, when it was read
};

// entry: the extended (\\?\) path to open; expected: the path its handle must
// have, as GetFinalPathNameByHandleW gives it. A read-only file is made
// writable for the removal; when it has other names too, the attribute they
// share is put back before the handle closes.
CEntryRemoval RemoveEntry(const std::wstring& entry, const std::wstring& expected, bool readOnly);
