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

// A walk names every directory it enters, hundreds a second: more repaints
// than anyone can read, and the walk waits for each. The text is always set; the line is repainted at once at most every
// kAnswerIntervalMs, and in between by the walk's own turns of messages
// (KeepAnswering), the next step's status, or any message box.
void CProgressDlg::SetItemLine(LPCSTR text)
{
    HWND control = SetLine(IDC_ITEM, text);
    const DWORD now = GetTickCount();
    if (control && now - m_dwLastItemPainted >= kAnswerIntervalMs) {
        m_dwLastItemPainted = now;
        ::UpdateWindow(control);
    }
}

void CProgressDlg::SetLines(LPCSTR status, LPCSTR item)
{
    SetStatusLine(status);
    // A new step shows both lines at once.
    if (HWND control = SetLine(IDC_ITEM, item))
        ::UpdateWindow(control);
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
    const DWORD now = GetTickCount();
    if (now - m_dwLastAnswered < kAnswerIntervalMs)
        return;
    m_dwLastAnswered = now;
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
