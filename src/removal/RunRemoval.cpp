#include "../app/UninstallApp.h"
#include "ProgressDlg.h"
#include "../app/ExitCodes.h"
#include "../files/TreeGuard.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../../res/resource.h"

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

// The chain of steps: each gates the ones after it, and a failure ends it
// at once. Each step begins its share of the progress bar.
static int RunSteps(CUninstallApp& app)
{
    app.BeginProgressStep(ProgressStep::FirstPass);
    if (!app.RemoveDirectories(1))
        return 0;
    app.BeginProgressStep(ProgressStep::Registration);
    if (!app.RemoveRegistration())
        return 0;
    app.BeginProgressStep(ProgressStep::SharedFiles);
    app.ReleaseSharedFiles();
    app.BeginProgressStep(ProgressStep::UninstallEntry);
    app.RemoveUninstallEntry();
    app.BeginProgressStep(ProgressStep::ProgramGroups);
    if (!app.RemoveProgramGroups())
        return 0;
    app.BeginProgressStep(ProgressStep::FinalPass);
    return app.RemoveDirectories(0) ? 1 : 0;
}

void CUninstallApp::RunRemoval()
{
    LogEvent("Removal started");
    if (m_tree.Existed())
        m_bProductFound = 1;
    if (!m_bQuiet && !m_bPreview) {
        // The tree is judged (once for both passes) while no window of ours
        // is shown: the known folders' look-ups may take a while, and a
        // shown window would not answer meanwhile.
        CString reason;
        if (!m_bNoDirectories)
            IsNeverATree(m_tree, reason);
        m_pProgressDlg = CreateProgressWindow(m_pMainWnd);
    }

    int succeeded = 0;
    ShowProgress();
    try {
        succeeded = RunSteps(*this);
    } catch (const CException& e) {
        // A step that failed half-way: nothing further is removed.
        LogEvent("Removal stopped: %s", (LPCSTR)e.What());
        succeeded = 0;
    }
    CompleteProgress();
    HideProgress();
    // A failure that did not stop the chain still leaves something behind.
    if (m_bIncomplete)
        succeeded = 0;
    m_nExitCode = succeeded ? kExitSuccess : kExitFailed;
    LogEvent("Outcome: %s", succeeded ? "removed" : "not completely removed");
    if (!m_bProductFound) {
        // A deployment tool that retries must not read an earlier removal as a failure.
        LogEvent("Nothing of the product was found: not installed");
        m_nExitCode = kExitNotInstalled;
    }
    if (m_bPreview) {
        ReportPreview(succeeded);
        return;
    }
    if (succeeded && Door().Scheduled()) {
        LogEvent("%d entries are left to the next restart", Door().Scheduled());
        m_nExitCode = kExitRestartRequired;
        AfxMessageBox(IDS_REBOOT_NEEDED, MB_OK);
        return;
    }
    AfxMessageBox(succeeded ? IDS_SUCCESS : IDS_FAILURE, MB_OK);
}

// Nothing changed: the plan's size by kind, in the log and in one box.
void CUninstallApp::ReportPreview(int succeeded)
{
    const CDoor::CCounts& counts = Door().Counts();
    LogEvent("Plan: %d files, %d directories, %d registry keys, %d registry values, %d Program Manager items; "
             "the run would end: %s",
             counts.files, counts.directories, counts.keys, counts.values, counts.items,
             succeeded ? "removed" : "not completely removed");
    m_nExitCode = succeeded ? kExitSuccess : kExitFailed;
    m_bPreviewDone = 1;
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

void CUninstallApp::ShowPendingProgress()
{
    if (m_pProgressDlg)
        m_pProgressDlg->ShowPendingItem();
}

void CUninstallApp::BeginProgressStep(ProgressStep step)
{
    if (m_pProgressDlg)
        m_pProgressDlg->BeginStep(step, m_tree.Path());
}

void CUninstallApp::CompleteProgress()
{
    if (m_pProgressDlg)
        m_pProgressDlg->Complete();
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
