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
    // Set by the first Continue: the question and the run happen once.
    BOOL m_bContinued;

    DECLARE_MESSAGE_MAP()
};
