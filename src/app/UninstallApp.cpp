#include "UninstallApp.h"
#include "UninstallDlg.h"
#include "../removal/ProgressDlg.h"
#include "../util/PathOps.h"
#include "../../res/resource.h"

CUninstallApp::CUninstallApp()
    : m_bTrialEdition(0), m_bNoDirectories(0), m_pProgressDlg(nullptr), m_bQuiet(0)
{
}

CUninstallApp::~CUninstallApp()
{
    if (m_pProgressDlg) {
        m_pProgressDlg->DestroyWindow();
        delete m_pProgressDlg;
        m_pProgressDlg = nullptr;
    }
}

void CUninstallApp::LoadStringQuietly(UINT id, CString& text)
{
    try {
        text.LoadString(id);
    } catch (const CException&) {
        text.Empty();
    }
}

namespace {

// A settings value becomes one key name below HKEY_LOCAL_MACHINE: it must
// be non-empty and must not hold a backslash, which would change the path.
bool IsKeyName(const CString& value)
{
    return !value.IsEmpty() && value.Find('\\') < 0;
}

} // namespace

BOOL CUninstallApp::InitInstance()
{
    char value[kSwitchBufferSize];
    if (!GetSwitch("/W", value) || value[0] == '\0') {
        AfxMessageBox(IDS_NO_DIRECTORY, MB_OK);
        return FALSE;
    }
    m_strInstallDir = value;

    GetModuleDirectory();
    CString settingsPath;
    JoinPath(settingsPath, m_strAppDir, "RVREG.INI");
    m_iniFile.SetPath(settingsPath);

    m_strName = m_iniFile.GetString("Registry", "Name");
    m_strVersion = m_iniFile.GetString("Registry", "Version");
    m_strCompany = m_iniFile.GetString("Registry", "Company");
    if (!IsKeyName(m_strName) || !IsKeyName(m_strVersion) || !IsKeyName(m_strCompany)) {
        AfxMessageBox(IDS_BAD_SETTINGS, MB_OK);
        return FALSE;
    }

    if (GetSwitch("/D", value))
        m_bTrialEdition = 1;
    if (GetSwitch("/N", value))
        m_bNoDirectories = 1;

    LoadStdProfileSettings(4);

    CUninstallDlg dialog(nullptr);
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
