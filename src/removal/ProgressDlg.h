// The modeless progress window: a status line and an item line.
#pragma once

#include "../framework/afx.h"

class CProgressDlg : public CDialog
{
public:
    explicit CProgressDlg(CWnd* parent = nullptr);

    void SetLines(LPCSTR status, LPCSTR item);
    void SetStatusLine(LPCSTR text);
    void SetItemLine(LPCSTR text);

    BOOL OnInitDialog() override;

private:
    void SetLine(int id, LPCSTR text);
};
