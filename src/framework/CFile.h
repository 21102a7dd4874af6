// File operations by name, as statics.
#pragma once

#include <windows.h>
#include "CString.h"

struct CFileStatus
{
    BYTE m_attribute;               // FILE_ATTRIBUTE_* bits of the low byte
};

class CFile
{
public:
    // FALSE when the attributes cannot be read.
    static BOOL GetStatus(LPCSTR fileName, CFileStatus& status);
    // Writes the attribute byte; throws CFileException on failure.
    static void SetStatus(LPCSTR fileName, const CFileStatus& status);
    // Deletes the file; throws CFileException when it cannot.
    static void Remove(LPCSTR fileName);
};
