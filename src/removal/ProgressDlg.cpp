#include "ProgressDlg.h"
#include "EntryCount.h"
#include "../util/Log.h"
#include "../../res/resource.h"

#include <commctrl.h>
#include <dde.h>

namespace {

// Often enough that every window answers within a fraction of a second;
// rarely enough that a walk over many thousands of entries keeps its speed.
const DWORD kAnswerIntervalMs = 100;
// A window that never validates its paint would keep PeekMessage busy.
const int kMaxMessagesPerTurn = 64;

// The bar's range, and where each step's share of it begins (in the order
// of ProgressStep); a share ends where the next one begins. The first pass
// is most of a run; the steps between the passes take a second or two.
const int kBarRange = 1000;
const int kShareStart[] = {0, 850, 900, 920, 930, 960};

int ShareStart(ProgressStep step)
{
    return kShareStart[static_cast<int>(step)];
}

int ShareEnd(ProgressStep step)
{
    return step == ProgressStep::FinalPass ? kBarRange : kShareStart[static_cast<int>(step) + 1];
}

bool IsPass(ProgressStep step)
{
    return step == ProgressStep::FirstPass || step == ProgressStep::FinalPass;
}

// The window class of the bar, registered before the template that names it.
// Common Controls is loaded here, not imported: an import would load it, and
// the DLLs it loads by name, before the program restricts the DLL search to
// the system directory; and a quiet run needs none of it. The manifest makes
// the name mean Common Controls 6. The class stays as long as the process.
void RegisterBarClass()
{
    static bool registered = false;
    if (registered)
        return;
    typedef BOOL(WINAPI * InitCommonControlsExFn)(const INITCOMMONCONTROLSEX*);
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    auto init = controls ? reinterpret_cast<InitCommonControlsExFn>(GetProcAddress(controls, "InitCommonControlsEx"))
                         : nullptr;
    INITCOMMONCONTROLSEX request = {sizeof request, ICC_PROGRESS_CLASS};
    registered = init && init(&request);
}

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

CProgressDlg::CProgressDlg(CWnd* parent) : CDialog(IDD_PROGRESS, parent)
{
    RegisterBarClass();
}

CProgressDlg::~CProgressDlg() = default;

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
    // Only a pass names items faster than anyone reads them.
    m_bWalking = IsPass(m_step);
    ++m_nEntriesWalked;
    const DWORD now = GetTickCount();
    if (now - m_dwLastAnswered < kAnswerIntervalMs)
        return;
    m_dwLastAnswered = now;
    if (m_step == ProgressStep::FirstPass && !m_pCount && !m_tree.empty()) {
        // The walk has begun, so the tree passed its checks: count it now.
        try {
            m_pCount.reset(m_nTreeEntries >= 0 ? new CEntryCount(m_nTreeEntries, m_nTreeDirectories)
                                               : new CEntryCount(m_tree));
        } catch (...) {
            m_tree.clear();         // no count: the bar keeps to the pass's start
        }
    }
    ShowPendingItem();
    ShowPosition();
    DispatchWaiting();
}

// DDE messages stay queued for the Program Manager client, which waits for
// them itself.
void CProgressDlg::DispatchWaiting()
{
    const UINT ranges[][2] = {{0, WM_DDE_FIRST - 1}, {WM_DDE_LAST + 1, 0xFFFFFFFF}};
    for (const auto& range : ranges) {
        MSG msg;
        for (int i = 0; i < kMaxMessagesPerTurn && PeekMessageA(&msg, nullptr, range[0], range[1], PM_REMOVE);
             ++i) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));      // for the loop it was meant for
                return;
            }
            if (!MayDispatch(msg))
                continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

void CProgressDlg::BeginStep(ProgressStep step, const std::wstring& tree)
{
    if (m_step == ProgressStep::FirstPass && m_pCount) {
        // The final pass lists the tree ("." and ".." included) and meets
        // each of its directories as an entry once.
        m_nFinalPassEntries = m_pCount->Done() ? m_pCount->Directories() + 2 : 0;
        EndCount();
    }
    m_step = step;
    m_tree = tree;
    m_nEntriesWalked = 0;
    SetBar(ShareStart(step));
}

void CProgressDlg::Complete()
{
    EndCount();
    SetBar(kBarRange);
}

// On a slow share one listing call may take long: the window answers meanwhile.
void CProgressDlg::EndCount()
{
    if (!m_pCount)
        return;
    m_pCount->Stop();
    while (!m_pCount->Finished()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kAnswerIntervalMs, QS_ALLINPUT);
        DispatchWaiting();
    }
    m_pCount.reset();
}

void CProgressDlg::BlockShutdown(bool block)
{
    if (block == m_bBlockingShutdown || !m_hWnd)
        return;
    m_bBlockingShutdown = block;
    if (!block) {
        ShutdownBlockReasonDestroy(m_hWnd);
        // A request that waits is answered now, while it may be granted.
        DispatchWaiting();
        return;
    }
    wchar_t reason[256] = L"";
    LoadStringW(AfxGetInstanceHandle(), IDS_SHUTDOWN_REASON, reason, ARRAYSIZE(reason));
    // Without a reason the system still asks, and is refused; said once (Wine has no reasons).
    if (!ShutdownBlockReasonCreate(m_hWnd, reason) && !m_bReasonFailureLogged) {
        m_bReasonFailureLogged = true;
        LogEvent("ShutdownBlockReasonCreate failed: error %lu", GetLastError());
    }
}

BOOL CProgressDlg::OnQueryEndSession()
{
    if (!m_bBlockingShutdown)
        return TRUE;
    LogEvent("The system asked to end the session while changes are being made: refused until the step is done");
    return FALSE;
}

void CProgressDlg::ShowPosition()
{
    SetBar(IsPass(m_step) ? PassPosition() : ShareStart(m_step));
}

// Entries walked against entries known; the start of the share while the
// count is not complete.
int CProgressDlg::PassPosition() const
{
    const long known =
        m_step == ProgressStep::FirstPass ? (m_pCount ? m_pCount->Entries() : 0) : m_nFinalPassEntries;
    const int start = ShareStart(m_step);
    if (known <= 0)
        return start;
    const long walked = m_nEntriesWalked < known ? m_nEntriesWalked : known;
    return start + static_cast<int>(static_cast<long long>(ShareEnd(m_step) - start) * walked / known);
}

// The bar never goes back; a new position is painted at once, as the lines are.
void CProgressDlg::SetBar(int position)
{
    if (position <= m_nBarPosition)
        return;
    m_nBarPosition = position;
    if (HWND bar = GetDlgItem(IDC_PROGRESS_BAR)) {
        ::SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
        ::UpdateWindow(bar);
    }
}

BOOL CProgressDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (HWND bar = GetDlgItem(IDC_PROGRESS_BAR))
        ::SendMessageA(bar, PBM_SETRANGE32, 0, kBarRange);
    CenterWindow();
    return TRUE;
}

void CProgressDlg::SetTreeCount(long entries, long directories)
{
    m_nTreeEntries = entries;
    m_nTreeDirectories = directories;
}
