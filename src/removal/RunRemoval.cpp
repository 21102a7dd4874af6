#include "../app/UninstallApp.h"
#include "ProgressDlg.h"
#include "../../res/resource.h"

#include <new>

void CUninstallApp::RunRemoval()
{
    m_pProgressDlg = nullptr;
    try {
        m_pProgressDlg = new CProgressDlg(nullptr);
        if (!m_pProgressDlg->Create(IDD_PROGRESS, m_pMainWnd)) {
            delete m_pProgressDlg;
            m_pProgressDlg = nullptr;
        }
    } catch (...) {
        // The run goes on without a progress window.
        delete m_pProgressDlg;
        m_pProgressDlg = nullptr;
    }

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
    } catch (const CException&) {
        // A step that failed half-way: nothing further is removed.
        succeeded = 0;
    }
    HideProgress();
    AfxMessageBox(succeeded ? IDS_SUCCESS : IDS_FAILURE, MB_OK);
}

void CUninstallApp::SetProgressText(LPCSTR status, LPCSTR item)
{
    if (m_pProgressDlg)
        m_pProgressDlg->SetLines(status, item);
}

void CUninstallApp::SetProgressItem(LPCSTR item)
{
    if (m_pProgressDlg)
        m_pProgressDlg->SetItemLine(item);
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
