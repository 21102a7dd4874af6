/*
 * Reads, sets and deletes files by name through the ANSI Win32 calls; GetStatus reports failure by
 * its result, while the other two throw.
 */
#include "CFile.h"
#include "Exceptions.h"

BOOL CFile::GetStatus(LPCSTR fileName, CFileStatus& status)
{
    DWORD attributes = GetFileAttributesA(fileName);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FALSE;
    // The cast keeps the low byte only; a compressed file's 0x800, for instance, is dropped.
    status.m_attribute = static_cast<BYTE>(attributes);
    return TRUE;
}

void CFile::SetStatus(LPCSTR fileName, const CFileStatus& status)
{
    // A file whose attributes are all clear is FILE_ATTRIBUTE_NORMAL.
    DWORD attributes = status.m_attribute ? status.m_attribute : FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesA(fileName, attributes))
        AfxThrowFileException("SetFileAttributesA", fileName, GetLastError());
}

void CFile::Remove(LPCSTR fileName)
{
    if (DeleteFileA(fileName))
        return;
    // Read at once, before another call can replace it.
    DWORD error = GetLastError();
    // Already gone is what the caller wanted.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return;
    AfxThrowFileException("DeleteFileA", fileName, error);
}
