#include "ProgressDlg.h"
#include "../../res/resource.h"

namespace {

// Often enough that every window answers within a fraction of a second;
// rarely enough that a walk over many thousands of entries keeps its speed.
const DWORD kAnswerIntervalMs = 100;
// A window that never validates its paint would keep PeekMessage busy.
const int kMaxMessagesPerTurn = 64;

bool IsInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) || message == WM_NCMOUSEHOVER ||
           message == WM_NCMOUSELEAVE;
}

bool IsCloseRequest(const MSG& msg)
{
    return msg.message == WM_CLOSE || (msg.message == WM_SYSCOMMAND && (msg.wParam & 0xFFF0) == SC_CLOSE);
}

} // namespace

CProgressDlg::CProgressDlg(CWnd* parent) : CDialog(IDD_PROGRESS, parent) {}

// No message loop runs between steps, so a step's lines are repainted at once.
void CProgressDlg::SetStatusLine(LPCSTR text)
{
    if (HWND control = SetLine(IDC_STATUS, text))
        ::UpdateWindow(control);
}

// A walk names every directory it enters, hundreds a second: more texts
// than anyone can read, and each costs the walk several round trips to the
// window system. While a walk lets messages through (KeepAnswering), the
// item line takes a new text at most every kAnswerIntervalMs; the latest one
// is shown at the walk's next turn, when the next step starts, or before a
// message box (ShowPendingItem). Outside a walk every text shows at once.
void CProgressDlg::SetItemLine(LPCSTR text)
{
    const DWORD now = GetTickCount();
    if (m_bWalking && now - m_dwLastItemShown < kAnswerIntervalMs) {
        m_strPendingItem = text ? text : "";
        m_bItemPending = true;
        return;
    }
    ShowItem(text, now);
}

void CProgressDlg::ShowPendingItem()
{
    if (m_bItemPending)
        ShowItem(m_strPendingItem, GetTickCount());
}

void CProgressDlg::ShowItem(LPCSTR text, DWORD now)
{
    m_bItemPending = false;
    m_dwLastItemShown = now;
    if (HWND control = SetLine(IDC_ITEM, text))
        ::UpdateWindow(control);
}

// A new step: no walk yet, and both lines shown at once.
void CProgressDlg::SetLines(LPCSTR status, LPCSTR item)
{
    m_bWalking = false;
    SetStatusLine(status);
    ShowItem(item, GetTickCount());
}

// The control, or null when there is none.
HWND CProgressDlg::SetLine(int id, LPCSTR text)
{
    HWND control = GetDlgItem(id);
    if (control)
        ::SetWindowTextA(control, text ? text : "");
    return control;
}

// While the run works nothing may end a window or start a second run (a
// queued Continue on the hidden confirmation dialog): close requests go
// nowhere, and input and commands reach the progress window alone. Painting,
// timers, WM_NULL and every sent message (answered inside PeekMessage) work.
bool CProgressDlg::MayDispatch(const MSG& msg) const
{
    if (IsCloseRequest(msg))
        return false;
    if (msg.hwnd && (msg.hwnd == m_hWnd || ::IsChild(m_hWnd, msg.hwnd)))
        return true;
    return !IsInput(msg.message) && msg.message != WM_COMMAND && msg.message != WM_SYSCOMMAND;
}

void CProgressDlg::KeepAnswering()
{
    m_bWalking = true;
    const DWORD now = GetTickCount();
    if (now - m_dwLastAnswered < kAnswerIntervalMs)
        return;
    m_dwLastAnswered = now;
    ShowPendingItem();
    MSG msg;
    for (int i = 0; i < kMaxMessagesPerTurn && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));      // for the loop it was meant for
            break;
        }
        if (!MayDispatch(msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

BOOL CProgressDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CenterWindow();
    return TRUE;
}
