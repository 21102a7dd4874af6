#include "UninstallDlg.h"
#include "UninstallApp.h"
#include "ExitCodes.h"
#include "../util/Log.h"
#include "../../res/resource.h"

BEGIN_MESSAGE_MAP(CUninstallDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_CONTINUE, &CUninstallDlg::OnContinue)
END_MESSAGE_MAP()

CUninstallDlg::CUninstallDlg(CWnd* parent)
    : CDialog(IDD_UNINSTALL, parent),
      m_hIcon(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDI_MAIN)))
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
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    int iconWidth = GetSystemMetrics(SM_CXICON);
    int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_hWnd, &client);
    int x = (client.right - client.left - iconWidth + 1) / 2;
    int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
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

void CUninstallDlg::OnContinue()
{
    LogEvent("Confirmation dialog: Continue");
    ShowWindow(SW_HIDE);
    CUninstallApp* app = static_cast<CUninstallApp*>(AfxGetApp());
    if (AfxMessageBox(IDS_CONFIRM, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES)
        app->RunRemoval();
    else
        app->m_nExitCode = kExitUserCancelled;
    EndDialog(IDOK);
}
