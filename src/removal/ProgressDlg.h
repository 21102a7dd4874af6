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
    // No button ends this window: OK and Cancel come only from keys and close
    // requests, and the run goes on.
    void OnOK() override {}
    void OnCancel() override {}

    // Lets the thread's messages through when the last time was long enough
    // ago; costs one tick count read otherwise.
    void KeepAnswering();

private:
    HWND SetLine(int id, LPCSTR text);
    bool MayDispatch(const MSG& msg) const;

    DWORD m_dwLastAnswered = 0;
    DWORD m_dwLastItemPainted = 0;
};
