// The application object: the run's settings and every removal step.
#pragma once

#include "../framework/afx.h"
#include "IniFile.h"
#include "../door/Door.h"
#include "../util/DdeBounds.h"
#include "../util/InstallTree.h"
#include "../util/TreeListing.h"

#include <memory>
#include <set>
#include <string>

class CProgressDlg;
class CProgmanConversation;
enum class ProgressStep;
// Destroys the progress window and frees it (removal/): the window's owner.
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

class CUninstallApp : public CWinApp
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
    LPSTR GetSwitch(LPCSTR name, LPSTR value, int capacity = kSwitchBufferSize) const;
    // The switch as a whole word (followed by a space or the end), anywhere.
    BOOL HasWordSwitch(LPCSTR name) const;
    // The same over the UTF-16 command line, which the run reads: a name the
    // code page cannot hold never turns into another name.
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
    void UseDoor(std::unique_ptr<CDoor> door) { m_pDoor = std::move(door); }

    // Takes the /W text and resolves it, once, into the tree every step uses.
    void SetInstallDir(const std::wstring& dir);
    // Text already in the code page (converts exactly).
    void SetInstallDir(LPCSTR dir);

    // Sets m_wstrAppDir to the program's directory with its backslash, or
    // empty, m_appDirIdentity to what that folder is now, and m_strAppDir to
    // its ANSI form where the directory fits the code page exactly (empty
    // otherwise).
    void GetModuleDirectory();

    // The removal run and its progress window (removal/).
    void RunRemoval();
    void ReportPreview(int succeeded);
    // The exit code of a run that ended so: looked, every step ran.
    int OutcomeCode(int succeeded, bool looked);
    // The log's path as given, or empty when no log is written.
    CString LogPathText() const;
    void SetProgressText(LPCSTR status, LPCSTR item);
    void SetProgressItem(LPCSTR item);
    // The first pass's tree, counted by a listing before it: the bar needs no count of its own.
    void SetProgressCount(long entries, long directories);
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

    // Removal steps: non-zero for success.
    int CheckRunningPrograms();                                 // files/
    int RemoveDirectories(int firstPass);                       // files/
    int DeleteDirectory(const CInstallTree& tree, int firstPass); // files/
    int RemoveRegistration();                                   // registry/
    int RemoveUninstallEntry();                                 // registry/
    int ReleaseSharedFiles();                                   // shared/
    // realPath: the same file under its real location (64-bit Windows),
    // looked at only when fullPath has no count.
    DWORD ReleaseSharedFile(LPCSTR fullPath, LPCSTR realPath = nullptr); // shared/
    int RemoveProgramGroups();                                  // progman/
    void CleanProgramGroup(CProgmanConversation& progman, LPCSTR groupName, int allowGroupDelete); // progman/
    void GetStartupGroupName(CString& name);                    // progman/
    // The uninstaller's own file, when it runs from the tree: moved out of
    // the tree's way before the first pass, and back when the tree stays
    // (removal/SelfMove.cpp). MoveOwnFileBack gives, when it could not be
    // put back, the final message naming where it is.
    int MoveOwnFileOut();
    void MoveOwnFileBack(CString& message);

    CString m_strInstallDir;        // as passed
    CInstallTree m_tree;            // what it resolved to
    CString m_strAppDir;
    std::wstring m_wstrAppDir;
    CFileIdentity m_appDirIdentity;
    int m_bTrialEdition;
    int m_bNoDirectories;
    CIniFile m_iniFile;
    CString m_strName;
    CString m_strVersion;
    CString m_strCompany;
    // The same settings as the file holds them: the keys are named by these.
    std::wstring m_wstrName;
    std::wstring m_wstrVersion;
    std::wstring m_wstrCompany;
    CProgressDlgPtr m_pProgressDlg;
    // Unattended run: no window at all; every question takes its harmless answer.
    int m_bQuiet;
    // The process exit code, in the deployment tools' convention.
    int m_nExitCode;
    // Set by a step that met a failure which does not stop the chain: the
    // run then reports 110 even when every step returned success.
    int m_bIncomplete;
    // The Program Manager step fell short: the final pass is not run, so
    // that a later run still has the settings and the tree to finish it.
    int m_bProgmanFellShort;
    // How long the Program Manager step waits for answers.
    CDdeBounds m_progmanBounds;
    // Set by whichever step finds a trace of the product (a change made is
    // one); a run whose steps all looked and found none ends 1605.
    int m_bProductFound;
    // /PREVIEW: the whole run through the preview door; /REBOOTOK: what is in
    // use is left to the next restart.
    int m_bPreview;
    int m_bRebootOk;
    int m_bPlanning;                // the preview's steps run: their messages go to the plan
    // Directories of the tree (relative, "\SUB") the first pass found
    // holding directories: the final pass walks them at once, since they
    // cannot go before their contents.
    std::set<std::wstring> m_treeParents;
    // The tree as the running-program check listed it: the first pass reads
    // its directories from here, and lets it go.
    CTreeListing m_treeListing;
    // Where the own file was started from, where it lies now, and the folder
    // made for it; empty while it has not moved.
    std::wstring m_ownHome, m_ownMoved, m_ownFolder;

private:
    // "/?", "/h" or "/help": the switches and exit codes in one message box
    // (none in a quiet run) and exit code 0. TRUE when it was asked for.
    BOOL AnswerUsageRequest();
    std::unique_ptr<CDoor> m_pDoor;
    CString m_strLogPath;
    // Opens the log that /LOG names; FALSE (after saying why) when it is refused.
    BOOL OpenLog();
    void EndRun(int exitCode);
    // Everything InitInstance does; what it throws is caught there.
    void StartRun();
    // Logs what stopped the run, shows the failure message and ends with 1603.
    void EndRunByException(const CString& what);
    // The chain of steps; looked: every step ran (none ended it early).
    int RunSteps(bool& looked);

    // Loads a string into text; a failure leaves it empty.
    static void LoadStringQuietly(UINT id, CString& text);
};
