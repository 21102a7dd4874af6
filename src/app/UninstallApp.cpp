#include "UninstallApp.h"
#include "ExitCodes.h"
#include "UninstallDlg.h"
#include "../removal/ProgressDlg.h"
#include "../util/Log.h"
#include "../util/PathOps.h"
#include "../../res/resource.h"

CUninstallApp::CUninstallApp()
    : m_bTrialEdition(0), m_bNoDirectories(0), m_pProgressDlg(nullptr), m_bQuiet(0),
      m_nExitCode(kExitUserCancelled)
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

void CUninstallApp::EndRun(int exitCode)
{
    m_nExitCode = exitCode;
    LogEvent("Exit code %d", exitCode);
    LogClose();
}

BOOL CUninstallApp::InitInstance()
{
    if (AnswerUsageRequest())       // before anything is read, asked or removed
        return FALSE;
    char value[kSwitchBufferSize];
    if (GetSwitch("/Q", value))
        m_bQuiet = 1;
    BOOL haveDirectory = GetSwitch("/W", value) && value[0] != '\0';
    if (haveDirectory)
        m_strInstallDir = value;
    if (!OpenLog()) {
        m_nExitCode = kExitBadArgument;
        return FALSE;
    }
    LogEvent("Command line: %s", m_lpCmdLine);
    if (!haveDirectory) {
        AfxMessageBox(IDS_NO_DIRECTORY, MB_OK);
        EndRun(kExitBadArgument);
        return FALSE;
    }
    LogEvent("Installation directory: %s", (LPCSTR)m_strInstallDir);

    GetModuleDirectory();
    CString settingsPath;
    JoinPath(settingsPath, m_strAppDir, "RVREG.INI");
    m_iniFile.SetPath(settingsPath);

    m_strName = m_iniFile.GetString("Registry", "Name");
    m_strVersion = m_iniFile.GetString("Registry", "Version");
    m_strCompany = m_iniFile.GetString("Registry", "Company");
    LogEvent("Settings %s: Name \"%s\", Version \"%s\", Company \"%s\"", (LPCSTR)settingsPath,
             (LPCSTR)m_strName, (LPCSTR)m_strVersion, (LPCSTR)m_strCompany);
    if (!IsKeyName(m_strName) || !IsKeyName(m_strVersion) || !IsKeyName(m_strCompany)) {
        AfxMessageBox(IDS_BAD_SETTINGS, MB_OK);
        EndRun(kExitBadSettings);
        return FALSE;
    }

    if (GetSwitch("/D", value))
        m_bTrialEdition = 1;
    if (GetSwitch("/N", value))
        m_bNoDirectories = 1;
    LogEvent("Trial edition %d, leave directories %d, quiet %d", m_bTrialEdition, m_bNoDirectories,
             m_bQuiet);

    LoadStdProfileSettings(4);

    if (m_bQuiet) {
        // The switch itself is the confirmation.
        RunRemoval();
    } else {
        CUninstallDlg dialog(nullptr);
        m_pMainWnd = &dialog;
        if (dialog.DoModal() == -1)
            m_nExitCode = kExitFailed;
        m_pMainWnd = nullptr;
    }
    EndRun(m_nExitCode);
    return FALSE;
}
