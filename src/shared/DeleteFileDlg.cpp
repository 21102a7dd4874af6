#include "DeleteFileDlg.h"
#include "../../res/resource.h"

// Both buttons end the dialog with their own id (IDOK: Delete, IDCANCEL:
// Do Not Delete), as do Esc and the close box with IDCANCEL.
BEGIN_MESSAGE_MAP(CDeleteFileDlg, CDialog)
END_MESSAGE_MAP()

CDeleteFileDlg::CDeleteFileDlg(LPCSTR fullPath, CWnd* parent)
    : CDialog(IDD_DELETEFILE, parent), m_strFile(fullPath)
{
}

void CDeleteFileDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FILENAME, m_strFile);
}

BOOL CDeleteFileDlg::OnInitDialog()
{
    CenterWindow();
    // TRUE: the dialog manager gives the focus to the first tab stop, the
    // default button "Do &Not Delete", so Enter leaves the file alone.
    return CDialog::OnInitDialog();
}
