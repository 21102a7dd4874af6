#include "UninstallDlg.h"
#include "UninstallApp.h"
#include "ExitCodes.h"
#include "../framework/Handles.h"
#include "../util/Log.h"
#include "../../res/resource.h"

#include <exception>

BEGIN_MESSAGE_MAP(CUninstallDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_CONTINUE, &CUninstallDlg::OnContinue)
END_MESSAGE_MAP()

CUninstallDlg::CUninstallDlg(CWnd* parent)
    : CDialog(IDD_UNINSTALL, parent),
      m_hIcon(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_MAIN))), m_bContinued(FALSE)
{
}

BOOL CUninstallDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CenterWindow();
    return TRUE;
}

void CUninstallDlg::OnPaint()
{
    if (!IsIconic()) {
        Default();
        return;
    }
    CPaintDC paint(m_hWnd);
    SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.Get()), 0);
    int iconWidth = GetSystemMetrics(SM_CXICON);
    int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_hWnd, &client);
    int x = (client.right - client.left - iconWidth + 1) / 2;
    int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(paint.Get(), x, y, m_hIcon);
}

HCURSOR CUninstallDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

void CUninstallDlg::OnCancel()
{
    LogEvent("Confirmation dialog: Cancel");
    CDialog::OnCancel();
}

namespace {

// Whatever went wrong, the hidden dialog must still end: nothing else would
// end its loop. The user is told, as after any failed run.
void EndRunOnException(CUninstallApp* app, LPCSTR what)
{
    LogEvent("Confirmation dialog: the run stopped: %s", what);
    app->HideProgress();
    app->m_nExitCode = kExitFailed;
    try {
        AfxMessageBox(IDS_FAILURE, MB_OK);
    } catch (...) {
        // Nothing more can be said.
    }
}

} // namespace

void CUninstallDlg::OnContinue()
{
    // The question and the run pump messages: a second activation queued
    // meanwhile (a double-click, an automation Invoke) must not start a
    // second removal inside the first.
    if (m_bContinued) {
        LogEvent("Confirmation dialog: Continue again, ignored");
        return;
    }
    m_bContinued = TRUE;
    LogEvent("Confirmation dialog: Continue");
    CUninstallApp* app = static_cast<CUninstallApp*>(AfxGetApp());
    try {
        ShowWindow(SW_HIDE);
        if (AfxMessageBox(IDS_CONFIRM, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
            app->RunRemoval();
        else
            app->m_nExitCode = kExitUserCancelled;
    } catch (const CException& e) {
        EndRunOnException(app, e.What());
    } catch (const std::exception& e) {
        EndRunOnException(app, e.what());
    } catch (...) {
        EndRunOnException(app, "unknown exception");
    }
    EndDialog(IDOK);
}
