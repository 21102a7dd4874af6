// The confirmation dialog.
#pragma once

#include "../framework/afx.h"

class CUninstallDlg : public CDialog
{
public:
    explicit CUninstallDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnCancel() override;

protected:
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnContinue();

    HICON m_hIcon;

    DECLARE_MESSAGE_MAP()
};
