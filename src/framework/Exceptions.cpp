/*
 * Formats exceptions as one-line texts and supplies the throw functions that the framework calls.
 */
#include "Exceptions.h"

#include <stdio.h>

CString CResourceException::What() const
{
    char text[64];
    wsprintfA(text, "resource %u is missing", m_id);
    return text;
}

CString CFileException::What() const
{
    char code[16];
    // The largest DWORD has ten digits, so it fits with its terminator.
    wsprintfA(code, "%lu", m_lOsError);
    // The leading CString makes each + a text concatenation.
    return m_strOperation + " failed for " + m_strFileName + " (error " + code + ")";
}

void AfxThrowMemoryException() { throw CMemoryException(); }
void AfxThrowResourceException(UINT id) { throw CResourceException(id); }

void AfxThrowFileException(LPCSTR operation, LPCSTR fileName, DWORD osError)
{
    throw CFileException(operation, fileName, osError);
}
