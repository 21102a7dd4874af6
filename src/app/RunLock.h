// One removal at a time on the whole machine.
#pragma once

#include <windows.h>

// A named mutex in the Global\ namespace, so that runs in every session and
// of every user see each other. Only its existence counts: it is never
// waited on. Held until the object goes.
class CRunLock
{
public:
    CRunLock() : m_hMutex(nullptr), m_dwError(ERROR_SUCCESS) {}
    ~CRunLock();
    CRunLock(const CRunLock&) = delete;
    CRunLock& operator=(const CRunLock&) = delete;

    // TRUE when this is the only run. FALSE when another run holds the name,
    // or when that cannot be ruled out (Error() tells which).
    BOOL Acquire(LPCWSTR name);
    DWORD Error() const { return m_dwError; }

private:
    HANDLE m_hMutex;
    DWORD m_dwError;
};

// The name every run of this uninstaller takes.
extern const WCHAR kRunLockName[];
