#include "CFile.h"

BOOL CFile::GetStatus(LPCSTR fileName, CFileStatus& status)
{
    DWORD attributes = GetFileAttributesA(fileName);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    // The cast keeps the low byte only; a compressed file's 0x800, for instance, is dropped.
    status.m_attribute = static_cast<BYTE>(attributes);
    return TRUE;
}
