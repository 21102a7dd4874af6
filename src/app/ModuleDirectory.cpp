// The uninstaller's own directory, where its settings file lies.
#include "UninstallApp.h"
#include "../util/WidePath.h"

#include <vector>

void CUninstallApp::GetModuleDirectory()
{
    m_wstrAppDir.clear();
    m_strAppDir.Empty();
    m_run.settings.appDirIdentity = CFileIdentity();
    // In UTF-16 and at any length: a name the code page lacks would read
    // as another folder's, and a cut path would end in a parent directory.
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length = 0;
    for (;;) {
        length = GetModuleFileNameW(AfxGetInstanceHandle(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return;
        if (length < buffer.size())
            break;
        if (buffer.size() >= 0x10000)
            return;                 // longer than any path the system can open
        buffer.resize(buffer.size() * 2);
    }
    std::wstring path(buffer.data(), length);
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos)
        return;
    m_wstrAppDir = path.substr(0, slash + 1);
    // Taken now, before anything can move the program's image elsewhere.
    m_run.settings.appDirIdentity = IdentityAt(ExtendedPath(WithoutTrailingBackslash(m_wstrAppDir)));
    AnsiExactly(m_wstrAppDir, m_strAppDir);
}
