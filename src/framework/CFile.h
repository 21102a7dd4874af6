// What a file is, read by name: changes go through the door.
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
};
