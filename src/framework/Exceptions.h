// The framework's exception family. Thrown by value, caught as const CException&.
#pragma once

#include <windows.h>
#include "CString.h"

class CException
{
public:
    virtual ~CException() {}
    // A one-line description, for logs.
    virtual CString What() const = 0;
};

class CMemoryException : public CException
{
public:
    CString What() const override { return "out of memory"; }
};

class CResourceException : public CException
{
public:
    explicit CResourceException(UINT id = 0) : m_id(id) {}
    UINT m_id;                      // string or resource number that failed, 0 if unknown
    CString What() const override;
};

class CFileException : public CException
{
public:
    CFileException(LPCSTR operation, LPCSTR fileName, DWORD osError)
        : m_strOperation(operation), m_strFileName(fileName), m_lOsError(osError) {}
    CString m_strOperation;         // the call that failed, e.g. "DeleteFileA"
    CString m_strFileName;
    DWORD m_lOsError;               // GetLastError() of the failed call
    CString What() const override;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowResourceException(UINT id = 0);
[[noreturn]] void AfxThrowFileException(LPCSTR operation, LPCSTR fileName, DWORD osError);
