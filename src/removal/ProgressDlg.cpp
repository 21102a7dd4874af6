#include "ProgressDlg.h"
#include "../../res/resource.h"

CProgressDlg::CProgressDlg(CWnd* parent) : CDialog(IDD_PROGRESS, parent) {}

void CProgressDlg::SetLines(LPCSTR status, LPCSTR item)
{
    SetStatusLine(status);
    SetItemLine(item);
}

void CProgressDlg::SetStatusLine(LPCSTR text) { SetLine(IDC_STATUS, text); }
void CProgressDlg::SetItemLine(LPCSTR text) { SetLine(IDC_ITEM, text); }

// No message loop runs between steps, so each line is repainted at once.
void CProgressDlg::SetLine(int id, LPCSTR text)
{
    HWND control = GetDlgItem(id);
    if (!control)
        return;
    ::SetWindowTextA(control, text ? text : "");
    ::UpdateWindow(control);
}

BOOL CProgressDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CenterWindow();
    return TRUE;
}
