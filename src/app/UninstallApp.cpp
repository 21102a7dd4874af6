#include "UninstallApp.h"
#include "ExitCodes.h"
#include "RunLock.h"
#include "UninstallDlg.h"
#include "../files/DirectoryRemoval.h"
#include "../files/RunningPrograms.h"
#include "../progman/ProgramGroups.h"
#include "../registry/RegistrationSteps.h"
#include "../removal/SelfMove.h"
#include "../shared/SharedFiles.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/WidePath.h"
#include "../../res/resource.h"

#include <exception>
#include <string.h>

CUninstallApp::CUninstallApp()
    : m_nExitCode(kExitUserCancelled), m_pDoor(new CRealDoor()), m_run(*m_pDoor)
{
    m_run.UseProgress(*this);
}

// The progress window goes with its owner, m_pProgressDlg.
CUninstallApp::~CUninstallApp() = default;

void CUninstallApp::SetInstallDir(const std::wstring& dir)
{
    m_strInstallDir = DisplayText(dir);
    m_run.tree.Resolve(dir);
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

void CUninstallApp::StartRun()
{
    if (AnswerUsageRequest())       // before anything is read, asked or removed
        return;
    // one run at a time
    CRunLock runLock;
    const BOOL onlyRun = runLock.Acquire(kRunLockName);

    const CString commandLine = LogName(CommandLineW());
    if (HasSwitchW("/Q"))
        m_run.settings.quiet = 1;
    if (!onlyRun) {
        RefuseSecondRun(commandLine, runLock.Error());
        return;
    }
    ChooseDoor();
    std::wstring value;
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
    LogEvent("Installation directory: %s", (LPCSTR)LogName(m_run.tree.AsPassedW()));
    LogEvent("Installation tree: %s", m_run.tree.IsResolved() ? (LPCSTR)m_run.tree.Logged() : "(none: no directory)");

    if (!ReadSettings()) {
        AfxMessageBox(IDS_BAD_SETTINGS, MB_OK);
        EndRun(kExitBadSettings);
        return;
    }
    ReadOptions();
    LoadStdProfileSettings(4);
    ConfirmAndRun();
    EndRun(m_nExitCode);
}

void CUninstallApp::RefuseSecondRun(const CString& commandLine, DWORD lockError)
{
    // Refused before anything is read or removed. Its own log says so
    // when it opens; one that does not (the other run's, held open) is
    // no reason for another message or another exit code.
    const int quiet = m_run.settings.quiet;
    m_run.settings.quiet = 1;
    OpenLog();
    m_run.settings.quiet = quiet;
    LogEvent("Command line: %s", (LPCSTR)commandLine);
    LogEvent("Another removal is running: the run lock is held (error %lu)", lockError);
    AfxMessageBox(IDS_ALREADY_RUNNING, MB_OK);
    EndRun(kExitAlreadyRunning);
}

void CUninstallApp::ChooseDoor()
{
    // A preview changes nothing and asks nothing; its plan goes to a log.
    // It follows /REBOOTOK as the run would.
    m_run.settings.rebootOk = HasSwitchW("/REBOOTOK");
    if (HasSwitchW("/PREVIEW")) {
        m_run.settings.preview = 1;
        UseDoor(std::unique_ptr<CDoor>(new CPreviewDoor(m_run.settings.rebootOk)));
    } else if (m_run.settings.rebootOk) {
        UseDoor(std::unique_ptr<CDoor>(new CRealDoor(true)));
    }
}

bool CUninstallApp::ReadSettings()
{
    GetModuleDirectory();
    const std::wstring settingsPath = m_wstrAppDir.empty() ? std::wstring() : m_wstrAppDir + L"RVREG.INI";
    m_iniFile.SetPath(settingsPath);

    // Read in UTF-16 and used so in key names; the ANSI forms are for messages.
    // All three are read, so that the log shows each as it is.
    CRunSettings& settings = m_run.settings;
    const bool nameFits = m_iniFile.GetWideString(L"Registry", L"Name", settings.name);
    const bool versionFits = m_iniFile.GetWideString(L"Registry", L"Version", settings.version);
    const bool fits = m_iniFile.GetWideString(L"Registry", L"Company", settings.company) && nameFits && versionFits;
    m_strName = DisplayText(settings.name);
    m_strVersion = DisplayText(settings.version);
    m_strCompany = DisplayText(settings.company);
    LogEvent("Settings %s: Name \"%s\", Version \"%s\", Company \"%s\"", (LPCSTR)LogName(settingsPath),
             (LPCSTR)LogName(settings.name), (LPCSTR)LogName(settings.version), (LPCSTR)LogName(settings.company));
    LPCSTR refused = fits ? RefusedSettings(settings.name, settings.version, settings.company)
                          : "a value is longer than a setting may be";
    if (refused)
        LogEvent("Settings refused: %s", refused);
    return !refused;
}

void CUninstallApp::ReadOptions()
{
    // Present whatever follows them: these switches take no value.
    CRunSettings& settings = m_run.settings;
    if (HasSwitchW("/D"))
        settings.trialEdition = 1;
    if (HasSwitchW("/N"))
        settings.noDirectories = 1;
    LogEvent("Trial edition %d, leave directories %d, quiet %d", settings.trialEdition, settings.noDirectories,
             settings.quiet);
    if (settings.preview || settings.rebootOk)
        LogEvent("Preview %d, restart allowed %d", settings.preview, settings.rebootOk);
}

void CUninstallApp::ConfirmAndRun()
{
    if (m_run.settings.quiet || m_run.settings.preview) {
        // The switch itself is the confirmation; a preview needs none.
        RunRemoval();
        return;
    }
    CUninstallDlg dialog(nullptr);
    m_pMainWnd = &dialog;
    if (dialog.DoModal() == -1)
        m_nExitCode = kExitFailed;
    m_pMainWnd = nullptr;
}

// The steps by their names on the application object, on its run.
int CUninstallApp::CheckRunningPrograms() { return ::CheckRunningPrograms(m_run); }
int CUninstallApp::RemoveDirectories(int firstPass) { return ::RemoveDirectories(m_run, firstPass); }
int CUninstallApp::DeleteDirectory(const CInstallTree& tree, int firstPass)
{
    return ::DeleteDirectory(m_run, tree, firstPass);
}
int CUninstallApp::RemoveRegistration() { return ::RemoveRegistration(m_run); }
int CUninstallApp::RemoveUninstallEntry() { return ::RemoveUninstallEntry(m_run); }
int CUninstallApp::ReleaseSharedFiles() { return ::ReleaseSharedFiles(m_run); }
DWORD CUninstallApp::ReleaseSharedFile(LPCSTR fullPath, LPCSTR realPath)
{
    return ::ReleaseSharedFile(m_run, fullPath, realPath);
}
int CUninstallApp::RemoveProgramGroups() { return ::RemoveProgramGroups(m_run); }
void CUninstallApp::CleanProgramGroup(CProgmanConversation& progman, LPCSTR groupName, int allowGroupDelete)
{
    ::CleanProgramGroup(m_run, progman, groupName, allowGroupDelete);
}
void CUninstallApp::GetStartupGroupName(CString& name) { ::GetStartupGroupName(name); }
int CUninstallApp::MoveOwnFileOut() { return ::MoveOwnFileOut(m_run); }
void CUninstallApp::MoveOwnFileBack(CString& message) { ::MoveOwnFileBack(m_run, message); }
