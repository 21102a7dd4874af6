// The modeless progress window: a status line and an item line.
#pragma once

#include "../framework/afx.h"

class CProgressDlg : public CDialog
{
public:
    explicit CProgressDlg(CWnd* parent = nullptr);

    void SetLines(LPCSTR status, LPCSTR item);
    void SetStatusLine(LPCSTR text);
    // During a walk the newest text may wait a moment (see the definition).
    void SetItemLine(LPCSTR text);
    // Shows the item text that waits, if any.
    void ShowPendingItem();

    BOOL OnInitDialog() override;
    // No button ends this window: OK and Cancel come only from keys and close
    // requests, and the run goes on.
    void OnOK() override {}
    void OnCancel() override {}

    // Called per entry of a walk: lets the thread's messages through when the
    // last time was long enough ago; costs one tick count read otherwise.
    void KeepAnswering();

private:
    HWND SetLine(int id, LPCSTR text);
    void ShowItem(LPCSTR text, DWORD now);
    bool MayDispatch(const MSG& msg) const;

    DWORD m_dwLastAnswered = 0;
    int m_bWalking = 0;             // KeepAnswering called since the step began
    DWORD m_dwLastItemShown = 0;
    CString m_strPendingItem;
    int m_bItemPending = 0;
};
