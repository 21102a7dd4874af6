#include "UninstallApp.h"
#include "ExitCodes.h"
#include "RunLock.h"
#include "UninstallDlg.h"
#include "../util/Log.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

#include <exception>
#include <string.h>

CUninstallApp::CUninstallApp()
    : m_bTrialEdition(0), m_bNoDirectories(0), m_bQuiet(0),
      m_nExitCode(kExitUserCancelled), m_bIncomplete(0), m_bProgmanFellShort(0), m_bProductFound(0), m_bPreview(0), m_bRebootOk(0), m_bPlanning(0),
      m_pDoor(new CRealDoor())
{
}

// The progress window goes with its owner, m_pProgressDlg.
CUninstallApp::~CUninstallApp() = default;

void CUninstallApp::LoadStringQuietly(UINT id, CString& text)
{
    try {
        text.LoadString(id);
    } catch (const CException&) {
        text.Empty();
    }
}

void CUninstallApp::SetInstallDir(const std::wstring& dir)
{
    m_strInstallDir = DisplayText(dir);
    m_tree.Resolve(dir);
}

void CUninstallApp::SetInstallDir(LPCSTR dir)
{
    SetInstallDir(WideFromAnsi(dir));
}

void CUninstallApp::EndRun(int exitCode)
{
    m_nExitCode = exitCode;
    LogEvent("Exit code %d", exitCode);
    LogClose();
}

BOOL CUninstallApp::InitInstance()
{
    // The removal catches what its steps throw; this is what start-up or the
    // dialogs around it throw: the run ends as failed, never uncaught.
    try {
        StartRun();
    } catch (const CException& e) {
        EndRunByException(e.What());
    } catch (const std::exception& e) {
        EndRunByException(CString("exception ") + e.what());
    } catch (...) {
        EndRunByException("an exception of unknown type");
    }
    return FALSE;
}

void CUninstallApp::EndRunByException(const CString& what)
{
    m_pMainWnd = nullptr;
    LogEvent("Run stopped: %s", (LPCSTR)what);
    try {
        AfxMessageBox(IDS_FAILURE, MB_OK);
    } catch (...) {
        // The exit code still says it.
    }
    EndRun(kExitFailed);
}

bool CUninstallApp::ReadSettings(const std::wstring& settingsPath)
{
    m_iniFile.SetPath(settingsPath);

    // Read in UTF-16 and used so in key names; the ANSI forms are for messages.
    // All three are read, so that the log shows each as it is.
    const bool nameFits = m_iniFile.GetWideString(L"Registry", L"Name", m_wstrName);
    const bool versionFits = m_iniFile.GetWideString(L"Registry", L"Version", m_wstrVersion);
    const bool fits = m_iniFile.GetWideString(L"Registry", L"Company", m_wstrCompany) && nameFits && versionFits;
    m_strName = DisplayText(m_wstrName);
    m_strVersion = DisplayText(m_wstrVersion);
    m_strCompany = DisplayText(m_wstrCompany);
    LogEvent("Settings %s: Name \"%s\", Version \"%s\", Company \"%s\"", (LPCSTR)LogName(settingsPath),
             (LPCSTR)LogName(m_wstrName), (LPCSTR)LogName(m_wstrVersion), (LPCSTR)LogName(m_wstrCompany));
    LPCSTR refused = fits ? RefusedSettings(m_wstrName, m_wstrVersion, m_wstrCompany)
                          : "a value is longer than a setting may be";
    if (refused) {
        LogEvent("Settings refused: %s", refused);
        AfxMessageBox(IDS_BAD_SETTINGS, MB_OK);
        EndRun(kExitBadSettings);
        return false;
    }
    return true;
}

void CUninstallApp::StartRun()
{
    if (AnswerUsageRequest())       // before anything is read, asked or removed
        return;
    // one run at a time
    CRunLock runLock;
    const BOOL onlyRun = runLock.Acquire(kRunLockName);

    const CString commandLine = LogName(CommandLineW());
    if (HasSwitchW("/Q"))
        m_bQuiet = 1;
    if (!onlyRun) {
        // Refused before anything is read or removed. Its own log says so
        // when it opens; one that does not (the other run's, held open) is
        // no reason for another message or another exit code.
        const int quiet = m_bQuiet;
        m_bQuiet = 1;
        OpenLog();
        m_bQuiet = quiet;
        LogEvent("Command line: %s", (LPCSTR)commandLine);
        LogEvent("Another removal is running: the run lock is held (error %lu)", runLock.Error());
        AfxMessageBox(IDS_ALREADY_RUNNING, MB_OK);
        EndRun(kExitAlreadyRunning);
        return;
    }
    // A preview changes nothing and asks nothing; its plan goes to a log.
    // It follows /REBOOTOK as the run would.
    m_bRebootOk = HasSwitchW("/REBOOTOK");
    if (HasSwitchW("/PREVIEW")) {
        m_bPreview = 1;
        UseDoor(std::unique_ptr<CDoor>(new CPreviewDoor(m_bRebootOk)));
    } else if (m_bRebootOk) {
        UseDoor(std::unique_ptr<CDoor>(new CRealDoor(true)));
    }
    std::wstring value;
    // A restore finds its tree in the backup, and its settings beside it.
    const SwitchValue restore = FindSwitchW("/RESTORE", &value);
    if (restore != SwitchValue::Absent) {
        StartRestore(value, restore == SwitchValue::TooLong);
        return;
    }
    const bool haveDirectory = FindSwitchW("/W", &value) == SwitchValue::Found && !value.empty();
    // Resolved here, once: the walk moves the current directory later.
    if (haveDirectory)
        SetInstallDir(value);
    if (!OpenLog()) {
        m_nExitCode = kExitBadArgument;
        return;
    }
    LogEvent("Command line: %s", (LPCSTR)commandLine);
    if (!haveDirectory) {
        AfxMessageBox(IDS_NO_DIRECTORY, MB_OK);
        EndRun(kExitBadArgument);
        return;
    }
    LogEvent("Installation directory: %s", (LPCSTR)LogName(m_tree.AsPassedW()));
    LogEvent("Installation tree: %s", m_tree.IsResolved() ? (LPCSTR)m_tree.Logged() : "(none: no directory)");
    if (!ReadBackupSwitch()) {
        EndRun(kExitBadArgument);
        return;
    }

    GetModuleDirectory();
    if (!ReadSettings(m_wstrAppDir.empty() ? std::wstring() : m_wstrAppDir + L"RVREG.INI"))
        return;

    // Present whatever follows them: these switches take no value.
    if (HasSwitchW("/D"))
        m_bTrialEdition = 1;
    if (HasSwitchW("/N"))
        m_bNoDirectories = 1;
    LogEvent("Trial edition %d, leave directories %d, quiet %d", m_bTrialEdition, m_bNoDirectories, m_bQuiet);
    if (m_bPreview || m_bRebootOk)
        LogEvent("Preview %d, restart allowed %d", m_bPreview, m_bRebootOk);

    LoadStdProfileSettings(4);

    if (m_bQuiet || m_bPreview) {
        // The switch itself is the confirmation; a preview needs none.
        RunRemoval();
    } else {
        CUninstallDlg dialog(nullptr);
        m_pMainWnd = &dialog;
        if (dialog.DoModal() == -1)
            m_nExitCode = kExitFailed;
        m_pMainWnd = nullptr;
    }
    EndRun(m_nExitCode);
}
