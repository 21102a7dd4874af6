#include "UninstallApp.h"
#include "ExitCodes.h"
#include "../removal/ProgressDlg.h"
#include "../files/TreeGuard.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../../res/resource.h"

#include <exception>

void CProgressDlgDeleter::operator()(CProgressDlg* dialog) const
{
    dialog->DestroyWindow();
    delete dialog;
}

// The progress window, or null when it cannot be made; a quiet run has none.
static CProgressDlgPtr CreateProgressWindow(CWnd* parent)
{
    try {
        CProgressDlgPtr dialog(new CProgressDlg(nullptr));
        if (dialog->Create(IDD_PROGRESS, parent))
            return dialog;
    } catch (...) {
        // Run without it.
    }
    return CProgressDlgPtr();
}

void CUninstallApp::RunRemoval()
{
    LogEvent("Removal started");
    if (m_run.tree.Existed())
        m_run.outcome.productFound = 1;
    if (!m_run.settings.quiet && !m_run.settings.preview) {
        // The tree is judged (once for both passes) while no window of ours
        // is shown: the known folders' look-ups may take a while, and a
        // shown window would not answer meanwhile.
        CString reason;
        if (!m_run.settings.noDirectories)
            IsNeverATree(m_run.tree, m_run.treeVerdict, reason);
        m_pProgressDlg = CreateProgressWindow(m_pMainWnd);
    }

    int succeeded = 0;
    bool looked = false;
    m_run.planning = m_run.settings.preview;
    ShowProgress();
    // Whatever a step throws, nothing further is removed and the run ends as failed.
    try {
        succeeded = RunSteps(looked);
    } catch (const CException& e) {
        LogEvent("Removal stopped: %s", (LPCSTR)e.What());
        succeeded = 0, looked = false;
    } catch (const std::exception& e) {
        LogEvent("Removal stopped: exception %s", e.what());
        succeeded = 0, looked = false;
    } catch (...) {
        LogEvent("Removal stopped: an exception of unknown type");
        succeeded = 0, looked = false;
    }
    CompleteProgress();
    HideProgress();
    m_run.planning = 0;
    // A failure that did not stop the chain still leaves something behind.
    if (m_run.outcome.incomplete)
        succeeded = 0;
    LogEvent("Outcome: %s", succeeded ? "removed" : "not completely removed");
    m_nExitCode = OutcomeCode(succeeded, looked);
    CString elsewhere;      // the final message when the own file could not go back
    MoveOwnFileBack(elsewhere);
    if (m_run.settings.preview) {
        ReportPreview(succeeded);
        return;
    }
    // Nobody reads a quiet run's messages: the exit code tells that its log is incomplete.
    const bool logIncomplete = LogWriteFailed() != FALSE;
    if (logIncomplete && m_run.settings.quiet && m_nExitCode == kExitSuccess)
        m_nExitCode = kExitLogIncomplete;
    CString text;
    if (m_nExitCode == kExitRestartRequired)
        FormatText(text, "%s", MAKEINTRESOURCEA(IDS_REBOOT_NEEDED));
    else if (!elsewhere.IsEmpty())
        text = elsewhere;
    else
        FormatText(text, "%s", MAKEINTRESOURCEA(succeeded ? IDS_SUCCESS : IDS_FAILURE));
    if (logIncomplete) {
        text += "\n\n";
        FormatText(text, MAKEINTRESOURCEA(IDS_LOG_INCOMPLETE), static_cast<LPCSTR>(LogPathText()));
    }
    AfxMessageBox(text, MB_OK);
}

int CUninstallApp::RunSteps(bool& looked)
{
    looked = false;
    // Each step gates the ones after it; a failure ends the chain at once.
    // Each step begins its share of the progress bar.
    if (!CheckRunningPrograms())
        return 0;
    if (!MoveOwnFileOut())
        return 0;
    BeginProgressStep(ProgressStep::FirstPass);
    if (!RemoveDirectories(1))
        return 0;
    BeginProgressStep(ProgressStep::Registration);
    if (!RemoveRegistration())
        return 0;
    BeginProgressStep(ProgressStep::SharedFiles);
    ReleaseSharedFiles();
    BeginProgressStep(ProgressStep::UninstallEntry);
    RemoveUninstallEntry();
    BeginProgressStep(ProgressStep::ProgramGroups);
    if (!RemoveProgramGroups())
        return 0;
    if (m_run.outcome.progmanFellShort) {
        // The final pass would take the settings and the tree that a later
        // run needs to find the groups that stay: all it would remove is
        // empty directories, the companion files and the uninstaller.
        LogEvent("Removal stopped before the final pass: the Program Manager step fell short; the directory %s, its "
                 "settings and the uninstaller stay. Run the uninstaller again to finish the removal",
                 static_cast<LPCSTR>(m_run.tree.Logged()));
        return 0;
    }
    looked = true;
    BeginProgressStep(ProgressStep::FinalPass);
    return RemoveDirectories(0);
}

int CUninstallApp::OutcomeCode(int succeeded, bool looked)
{
    // Whatever was removed, or left to the restart, was the product's.
    const CDoor::CCounts& counts = Door().Counts();
    if (counts.files || counts.directories || counts.keys || counts.values || counts.items || Door().Scheduled())
        m_run.outcome.productFound = 1;
    // A key that stays, a count not written, a Program Manager step that
    // fell short: something was there that this run could not finish.
    if (m_run.outcome.incomplete)
        m_run.outcome.productFound = 1;
    if (looked && !m_run.outcome.productFound) {
        // A deployment tool that retries must not read an earlier removal as a failure.
        LogEvent("Nothing of the product was found: not installed");
        return kExitNotInstalled;
    }
    if (!succeeded)
        return kExitFailed;
    if (Door().Scheduled()) {
        LogEvent("%d entries are left to the next restart", Door().Scheduled());
        return kExitRestartRequired;
    }
    return kExitSuccess;
}

// Nothing changed: the plan's size by kind, in the log and in one box.
void CUninstallApp::ReportPreview(int succeeded)
{
    const CDoor::CCounts& counts = Door().Counts();
    LogEvent("Plan: %d files, %d directories, %d registry keys, %d registry values, %d Program Manager items; "
             "the run would end: %s (exit code %d)",
             counts.files, counts.directories, counts.keys, counts.values, counts.items,
             m_nExitCode == kExitRestartRequired ? "left to the restart"
                                                 : succeeded ? "removed" : "not completely removed",
             m_nExitCode);
    FormattedMessageBox(MB_OK | MB_ICONINFORMATION, (UINT)-1, MAKEINTRESOURCEA(IDS_PREVIEW_SUMMARY), counts.files,
                        counts.directories, counts.keys, counts.values, counts.items, (LPCSTR)LogPathText());
}

void CUninstallApp::SetProgressText(LPCSTR status, LPCSTR item)
{
    if (status && *status)
        LogEvent("Step: %s", status);
    if (m_pProgressDlg)
        m_pProgressDlg->SetLines(status, item);
}

void CUninstallApp::SetProgressItem(LPCSTR item)
{
    if (m_pProgressDlg)
        m_pProgressDlg->SetItemLine(item);
}

void CUninstallApp::KeepResponsive()
{
    if (m_pProgressDlg)
        m_pProgressDlg->KeepAnswering();
}

void CUninstallApp::SetProgressCount(long entries, long directories)
{
    if (m_pProgressDlg)
        m_pProgressDlg->SetTreeCount(entries, directories);
}

void CUninstallApp::ShowPendingProgress()
{
    if (m_pProgressDlg)
        m_pProgressDlg->ShowPendingItem();
}

void CUninstallApp::BeginProgressStep(ProgressStep step)
{
    if (!m_pProgressDlg)
        return;
    // Between steps the session may end: a later run finishes what is left.
    m_pProgressDlg->BlockShutdown(false);
    m_pProgressDlg->BeginStep(step, m_run.tree.Path());
    m_pProgressDlg->BlockShutdown(!m_run.settings.preview);
}

void CUninstallApp::CompleteProgress()
{
    if (m_pProgressDlg) {
        m_pProgressDlg->Complete();
        m_pProgressDlg->BlockShutdown(false);
    }
}

void CUninstallApp::ShowProgress()
{
    if (m_pProgressDlg)
        m_pProgressDlg->ShowWindow(SW_SHOW);
}

void CUninstallApp::HideProgress()
{
    if (m_pProgressDlg)
        m_pProgressDlg->ShowWindow(SW_HIDE);
}
