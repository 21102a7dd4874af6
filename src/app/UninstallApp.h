// The application object: start-up, the switches and the log, and the outer
// face of the removal steps, which run on the run context it holds.
#pragma once

#include "../framework/afx.h"
#include "IniFile.h"
#include "RunContext.h"
#include "../door/Door.h"

#include <memory>
#include <string>

class CProgressDlg;
class CProgmanConversation;
enum class ProgressStep;
// Destroys the progress window and frees it: the window's owner.
struct CProgressDlgDeleter
{
    void operator()(CProgressDlg* dialog) const;
};
typedef std::unique_ptr<CProgressDlg, CProgressDlgDeleter> CProgressDlgPtr;

// Room InitInstance gives a switch value, terminator included.
const int kSwitchBufferSize = 264;

enum class SwitchValue
{
    Absent,
    Found,
    TooLong,        // longer than kSwitchBufferSize - 1 characters: refused whole
};

// The progress operations are what the steps' context writes to.
class CUninstallApp : public CWinApp, private IRunProgress
{
public:
    CUninstallApp();
    ~CUninstallApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override { return m_nExitCode; }
    // Quiet runs show nothing; every message goes to the log with the answer taken.
    int DoMessageBox(LPCSTR text, UINT type, UINT helpId) override;

    // Command-line switches (app/Switches.cpp). The value buffer holds
    // capacity bytes; a value that does not fit counts as absent.
    LPCSTR FindSwitch(LPCSTR name, LPSTR value, int capacity = kSwitchBufferSize) const;
    // The same over the UTF-16 command line, which the run reads: a name the
    // code page cannot hold never turns into another name. HasWordSwitchW:
    // the switch as a whole word (followed by a space or the end), anywhere.
    std::wstring CommandLineW() const;
    SwitchValue FindSwitchW(LPCSTR name, std::wstring* value = nullptr) const;
    bool HasSwitchW(LPCSTR name) const { return FindSwitchW(name) != SwitchValue::Absent; }
    BOOL HasWordSwitchW(LPCSTR name) const;
    // The arguments as the system gives them in UTF-16 (the program name
    // skipped); null: only m_lpCmdLine was given.
    LPCWSTR m_lpCmdLineW = nullptr;

    // The one door through which the run changes the machine: the real one
    // unless a preview was asked for.
    CDoor& Door() { return *m_pDoor; }
    void UseDoor(std::unique_ptr<CDoor> door)
    {
        m_pDoor = std::move(door);
        m_run.UseDoor(*m_pDoor);
    }
    // What the steps read and write: the tree, the settings, the door, the
    // progress window and the run's outcome.
    CRunContext& Context() { return m_run; }

    // Takes the /W text and resolves it, once, into the tree every step uses.
    void SetInstallDir(const std::wstring& dir);
    // Text already in the code page (converts exactly).
    void SetInstallDir(LPCSTR dir);

    // Sets m_wstrAppDir to the program's directory with its backslash, or
    // empty, the settings' appDirIdentity to what that folder is now, and
    // m_strAppDir to its ANSI form where the directory fits the code page
    // exactly (empty otherwise).
    void GetModuleDirectory();

    // The removal run (app/RunRemoval.cpp) and its progress window.
    void RunRemoval();
    void ReportPreview(int succeeded);
    // The exit code of a run that ended so: looked, every step ran.
    int OutcomeCode(int succeeded, bool looked);
    // The log's path as given, or empty when no log is written.
    CString LogPathText() const;
    void SetProgressText(LPCSTR status, LPCSTR item) override;
    void SetProgressItem(LPCSTR item) override;
    // The first pass's tree, counted by a listing before it: the bar needs no count of its own.
    void SetProgressCount(long entries, long directories) override;
    void ShowProgress();
    void HideProgress();
    // Called per entry of a directory walk, and per turn of every other
    // step's loops: lets the windows answer (and ignores close requests)
    // every fraction of a second; nothing without a window. In the passes
    // each call counts one entry for the progress bar.
    void KeepResponsive() override;
    // Shows the walk's newest item line now: before a message box.
    void ShowPendingProgress();
    // The progress bar: the step that begins takes its share of it; the
    // passes move on by their entries (one KeepResponsive call each).
    void BeginProgressStep(ProgressStep step);
    // The run is over: the bar at its end.
    void CompleteProgress();

    // Removal steps, on the run context: non-zero for success.
    int CheckRunningPrograms();                                 // files/
    int RemoveDirectories(int firstPass);                       // files/
    int DeleteDirectory(const CInstallTree& tree, int firstPass); // files/
    int RemoveRegistration();                                   // registry/
    int RemoveUninstallEntry();                                 // registry/
    int ReleaseSharedFiles();                                   // shared/
    DWORD ReleaseSharedFile(LPCSTR fullPath, LPCSTR realPath = nullptr); // shared/
    int RemoveProgramGroups();                                  // progman/
    void CleanProgramGroup(CProgmanConversation& progman, LPCSTR groupName, int allowGroupDelete); // progman/
    void GetStartupGroupName(CString& name);                    // progman/
    // The uninstaller's own file, when it runs from the tree (removal/SelfMove.cpp).
    int MoveOwnFileOut();
    void MoveOwnFileBack(CString& message);

    CString m_strInstallDir;        // as passed; the run's tree is what it resolved to
    CString m_strAppDir;
    std::wstring m_wstrAppDir;
    CIniFile m_iniFile;
    // The settings for messages; the run's settings hold them as the file does.
    CString m_strName;
    CString m_strVersion;
    CString m_strCompany;
    CProgressDlgPtr m_pProgressDlg;
    // The process exit code, in the deployment tools' convention.
    int m_nExitCode;

private:
    // "/?", "/h" or "/help": the switches and exit codes in one message box
    // (none in a quiet run) and exit code 0. TRUE when it was asked for.
    BOOL AnswerUsageRequest();
    std::unique_ptr<CDoor> m_pDoor;
    CRunContext m_run;
    CString m_strLogPath;
    // Opens the log that /LOG names; FALSE (after saying why) when it is refused.
    BOOL OpenLog();
    void EndRun(int exitCode);
    // Everything InitInstance does; what it throws is caught there.
    void StartRun();
    // Another run holds the run lock: said in this run's log, if it opens, and 1618.
    void RefuseSecondRun(const CString& commandLine, DWORD lockError);
    // The preview door for /PREVIEW, the restart-allowing one for /REBOOTOK.
    void ChooseDoor();
    // RVREG.INI beside the program, logged; false when a value is refused.
    bool ReadSettings();
    // /D and /N, and the run's options in the log.
    void ReadOptions();
    // A quiet run or a preview runs at once; otherwise the confirmation dialog asks.
    void ConfirmAndRun();
    // Logs what stopped the run, shows the failure message and ends with 1603.
    void EndRunByException(const CString& what);
    // The chain of steps; looked: every step ran (none ended it early).
    int RunSteps(bool& looked);
};
