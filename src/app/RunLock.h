// One removal at a time on the whole machine.
#pragma once

#include "../framework/Handles.h"

#include <windows.h>

// A named mutex in the Global\ namespace, so that runs in every session and
// of every user see each other. The run owns it (a wait that does not
// wait) until the object goes; an abandoned one is free.
class CRunLock
{
public:
    CRunLock() : m_dwError(ERROR_SUCCESS) {}
    CRunLock(const CRunLock&) = delete;
    CRunLock& operator=(const CRunLock&) = delete;

    // TRUE when this run now owns the lock (Error() is ERROR_ABANDONED_WAIT_0
    // when a run before it ended without releasing it). FALSE when another
    // run owns it (ERROR_ALREADY_EXISTS), or when that cannot be ruled out.
    BOOL Acquire(LPCWSTR name);
    DWORD Error() const { return m_dwError; }

private:
    CMutex m_mutex;
    DWORD m_dwError;
};

// The name every run of this uninstaller takes.
extern const WCHAR kRunLockName[];
