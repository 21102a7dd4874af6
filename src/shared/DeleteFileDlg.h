// The "Delete File?" question asked at a shared file's last reference.
#pragma once

#include "../framework/afx.h"

class CDeleteFileDlg : public CDialog
{
public:
    // Owned by the application's main window when no parent is given.
    explicit CDeleteFileDlg(LPCSTR fullPath, CWnd* parent = nullptr);

    CString m_strFile;      // shown in full in control 1001

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    DECLARE_MESSAGE_MAP()
};
