#include "Window.h"
#include "Exceptions.h"

// ---- CWnd ------------------------------------------------------------------

const AFX_MSGMAP* CWnd::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = { { 0, 0, 0, AfxSig_vv, nullptr } };
    // The null base ends the walk up the map chain.
    static const AFX_MSGMAP map = { nullptr, &entries[0] };
    return &map;
}

CWnd::~CWnd()
{
    // The system may have destroyed the window already, for example along with its owner.
    if (m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    BOOL done = ::DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
    return done;
}

LRESULT CWnd::Default()
{
    return DefWindowProcA(m_hWnd, m_currentMessage.message, m_currentMessage.wParam,
                          m_currentMessage.lParam);
}

void CWnd::CenterWindow()
{
    RECT area;
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    // A minimised owner's rectangle lies off screen, so the monitor is used instead.
    if (owner && IsWindowVisible(owner) && !::IsIconic(owner)) {
        GetWindowRect(owner, &area);
    } else {
        HMONITOR monitor = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTOPRIMARY);
        MONITORINFO info = {};
        // GetMonitorInfoA fails unless the size is set.
        info.cbSize = sizeof info;
        if (GetMonitorInfoA(monitor, &info))
            area = info.rcWork;
        else
            SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT window;
    GetWindowRect(m_hWnd, &window);
    int width = window.right - window.left;
    int height = window.bottom - window.top;
    // An area 1000 wide and a window 400 wide give an offset of 300.
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The derived class's map comes first, so its entry hides a base entry for the same message.
// WM_COMMAND must also match in control id and notification code.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    UINT code = HIWORD(wParam);
    UINT id = LOWORD(wParam);
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pBaseMap) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->nMessage; ++entry) {
            if (entry->nMessage != message)
                continue;
            if (message == WM_COMMAND && (entry->nID != id || entry->nCode != code))
                continue;
            // A handler can cause further messages to be dispatched to this object; restoring the
            // outer one keeps Default() correct afterwards.
            MSG saved = m_currentMessage;
            m_currentMessage.message = message;
            m_currentMessage.wParam = wParam;
            m_currentMessage.lParam = lParam;
            switch (entry->nSig) {
            case AfxSig_hv:
                *result = reinterpret_cast<LRESULT>(
                    (this->*reinterpret_cast<HCURSOR (CWnd::*)()>(entry->pfn))());
                break;
            case AfxSig_vv:
                (this->*entry->pfn)();
                *result = 0;
                break;
            }
            m_currentMessage = saved;
            return TRUE;
        }
    }
    return FALSE;
}

// ---- Dialogs -----------------------------------------------------------------

void DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    HWND control = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!control)
        return;
    if (!pDX->m_bSaveAndValidate) {
        SetWindowTextA(control, value);
        return;
    }
    int length = GetWindowTextLengthA(control);
    // The reported length can exceed the real one, so ReleaseBuffer measures the text again. The
    // added 1 is for the terminator.
    GetWindowTextA(control, value.GetBufferSetLength(length), length + 1);
    value.ReleaseBuffer();
}

// Has no entries, but links the maps of derived dialogs to CWnd's.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_pParentWnd(parent), m_bModal(FALSE)
{
}

HWND CDialog::OwnerWindow() const
{
    if (m_pParentWnd)
        return m_pParentWnd->m_hWnd;
    CWinApp* app = AfxGetApp();
    CWnd* main = app ? app->m_pMainWnd : nullptr;
    if (!main || main == this || !main->m_hWnd)
        return nullptr;
    // Picks the popup used last, so a dialog opened from another dialog is owned by that one.
    return GetLastActivePopup(main->m_hWnd);
}

INT_PTR CDialog::DoModal()
{
    // Set before the dialog starts, because OnInitDialog may already call EndDialog.
    m_bModal = TRUE;
    INT_PTR result = DialogBoxParamA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(m_nIDTemplate),
                                     OwnerWindow(), DialogProc, reinterpret_cast<LPARAM>(this));
    m_bModal = FALSE;
    m_hWnd = nullptr;
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    m_bModal = FALSE;
    // DialogProc fills m_hWnd during this call, at WM_INITDIALOG.
    HWND window = CreateDialogParamA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(templateId),
                                     OwnerWindow(), DialogProc, reinterpret_cast<LPARAM>(this));
    return window != nullptr;
}

// A modeless dialog is only hidden and its result dropped; the window lives on until it is
// destroyed.
void CDialog::EndDialog(int result)
{
    if (m_bModal)
        ::EndDialog(m_hWnd, result);
    else
        ShowWindow(SW_HIDE);
}

BOOL CDialog::DestroyWindow()
{
    // A modal dialog has to leave through EndDialog, which also stops its message loop.
    if (m_bModal)
        return FALSE;
    return CWnd::DestroyWindow();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    // TRUE lets the system set the initial focus; an override that sets it itself returns FALSE.
    return TRUE;
}

INT_PTR CDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        if (OnWndMsg(message, wParam, lParam, &result))
            return TRUE;
        if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
            if (LOWORD(wParam) == IDOK) {
                OnOK();
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                OnCancel();
                return TRUE;
            }
        }
        return FALSE;
    case WM_HELP:
        if (CWinApp* app = AfxGetApp())
            app->OnHelp();
        return TRUE;
    case WM_QUERYENDSESSION:
        // A dialog procedure answers it through DWLP_MSGRESULT.
        SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, OnQueryEndSession());
        return TRUE;
    case WM_QUERYDRAGICON:
        // One of the messages whose result a dialog procedure returns itself.
        if (OnWndMsg(message, wParam, lParam, &result))
            return static_cast<INT_PTR>(result);
        return FALSE;
    default:
        return OnWndMsg(message, wParam, lParam, &result);
    }
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDialog* dialog;
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CDialog*>(lParam);
        // Stored before OnInitDialog runs, since that can already trigger messages that need the
        // object.
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        dialog->m_hWnd = window;
    } else {
        dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no object is stored yet.
    if (!dialog)
        return FALSE;
    // The window's last message; forgetting the handle keeps the destructor from using it.
    if (message == WM_NCDESTROY) {
        dialog->m_hWnd = nullptr;
        return FALSE;
    }
    // No exception may unwind through the system's dialog code.
    try {
        return dialog->HandleMessage(message, wParam, lParam);
    } catch (...) {
        // The message then counts as not handled.
        return FALSE;
    }
}
