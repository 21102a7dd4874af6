#include "../app/UninstallApp.h"
#include "ProgressDlg.h"
#include "../app/ExitCodes.h"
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

void CUninstallApp::RunRemoval()
{
    LogEvent("Removal started");
    if (m_tree.Existed())
        m_bProductFound = 1;
    if (!m_bQuiet && !m_bPreview)
        m_pProgressDlg = CreateProgressWindow(m_pMainWnd);

    int succeeded = 0;
    ShowProgress();
    try {
        // Each step gates the ones after it; a failure ends the chain at once.
        if (RemoveDirectories(1) && RemoveRegistration()) {
            ReleaseSharedFiles();
            RemoveUninstallEntry();
            if (RemoveProgramGroups() && RemoveDirectories(0))
                succeeded = 1;
        }
    } catch (const CException& e) {
        // A step that failed half-way: nothing further is removed.
        LogEvent("Removal stopped: %s", (LPCSTR)e.What());
        succeeded = 0;
    }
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
