// The uninstaller's own directory, where its settings file lies.
#include "UninstallApp.h"

void CUninstallApp::GetModuleDirectory()
{
    try {
        LPSTR buffer = m_strAppDir.GetBufferSetLength(256);
        DWORD length = GetModuleFileNameA(AfxGetInstanceHandle(), buffer, 255);
        buffer[255] = '\0';
        m_strAppDir.ReleaseBuffer();
        // A full buffer holds a cut path, whose last backslash may lie in a
        // parent directory: that is no answer, and RVREG.INI is never
        // looked for there.
        if (length == 0 || length >= 255) {
            m_strAppDir.Empty();
            return;
        }
        // Never the second byte of a double-byte character.
        int slash = m_strAppDir.ReverseFind('\\');
        m_strAppDir = slash < 0 ? CString() : m_strAppDir.Left(slash + 1);
    } catch (const CException&) {
    }
}
