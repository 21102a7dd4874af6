#include "Window.h"
#include "Exceptions.h"

namespace {

CWinApp* g_app = nullptr;

// While installed, every top-level dialog the thread creates (a message box
// is one) gets a taskbar button: one owned by a hidden window would have
// none and, covered by another window, be hard to find again. The style is
// set before the box is first shown, which is when the taskbar looks.
class CTaskbarButtonHook
{
public:
    CTaskbarButtonHook()
        : m_hHook(SetWindowsHookExA(WH_CALLWNDPROC, AddButton, nullptr, GetCurrentThreadId()))
    {
    }
    ~CTaskbarButtonHook()
    {
        if (m_hHook)
            UnhookWindowsHookEx(m_hHook);
    }
    CTaskbarButtonHook(const CTaskbarButtonHook&) = delete;
    CTaskbarButtonHook& operator=(const CTaskbarButtonHook&) = delete;

private:
    static LRESULT CALLBACK AddButton(int code, WPARAM wParam, LPARAM lParam)
    {
        const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && call->message == WM_INITDIALOG &&
            !(GetWindowLongA(call->hwnd, GWL_STYLE) & WS_CHILD))
            SetWindowLongA(call->hwnd, GWL_EXSTYLE, GetWindowLongA(call->hwnd, GWL_EXSTYLE) | WS_EX_APPWINDOW);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    HHOOK m_hHook;
};

} // namespace

CWinApp* AfxGetApp() { return g_app; }

HINSTANCE AfxGetInstanceHandle()
{
    if (g_app && g_app->m_hInstance)
        return g_app->m_hInstance;
    return GetModuleHandleA(nullptr);
}

CWinApp::CWinApp(LPCSTR appName)
    : m_hInstance(nullptr), m_lpCmdLine(""), m_pMainWnd(nullptr), m_pszAppName(nullptr)
{
    if (appName) {
        m_strAppName = appName;
        m_pszAppName = m_strAppName;
    }
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

namespace {

inline unsigned Unit(char ch) { return static_cast<unsigned char>(ch); }
inline unsigned Unit(wchar_t ch) { return ch; }

template <typename Char>
const Char* SkipProgramName(const Char* commandLine)
{
    static const Char empty[1] = {0};
    const Char* p = commandLine ? commandLine : empty;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    } else {
        while (Unit(*p) > ' ')
            ++p;
    }
    while (*p && Unit(*p) <= ' ')
        ++p;
    return p;
}

} // namespace

LPCSTR AfxSkipProgramName(LPCSTR commandLine)
{
    return SkipProgramName(commandLine);
}

LPCWSTR AfxSkipProgramName(LPCWSTR commandLine)
{
    return SkipProgramName(commandLine);
}

int CWinApp::Run(HINSTANCE instance, LPCSTR fullCommandLine)
{
    m_hInstance = instance;
    m_strCmdLine = AfxSkipProgramName(fullCommandLine);
    m_lpCmdLine = m_strCmdLine;
    if (!m_pszAppName) {
        if (!m_strAppName.LoadString(AFX_IDS_APP_TITLE)) {
            char path[MAX_PATH] = "";
            GetModuleFileNameA(nullptr, path, MAX_PATH);
            m_strAppName = path;
        }
        m_pszAppName = m_strAppName;
    }
    // The whole program runs inside InitInstance; FALSE means no message loop of our own.
    if (InitInstance()) {
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return ExitInstance();
}

int CWinApp::DoMessageBox(LPCSTR text, UINT type, UINT /*helpId*/)
{
    HWND owner = nullptr;
    if (m_pMainWnd && m_pMainWnd->m_hWnd)
        owner = GetLastActivePopup(m_pMainWnd->m_hWnd);
    UINT buttons = type & MB_TYPEMASK;
    if ((type & MB_ICONMASK) == 0 &&
        (buttons == MB_OK || buttons == MB_OKCANCEL || buttons == MB_YESNO || buttons == MB_YESNOCANCEL))
        type |= MB_ICONEXCLAMATION;
    CTaskbarButtonHook taskbarButton;
    return MessageBoxA(owner, text, m_pszAppName ? m_pszAppName : "", type);
}

// The recent-file list and print-preview setting are unused here, and
// writing them back would leave a profile behind on the machine being
// cleaned: nothing is loaded or saved.
void CWinApp::LoadStdProfileSettings(UINT) {}

int AfxMessageBox(LPCSTR text, UINT type, UINT helpId)
{
    CWinApp* app = AfxGetApp();
    if (app)
        return app->DoMessageBox(text, type, helpId);
    return MessageBoxA(nullptr, text, "", type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId)
{
    CString text;
    text.LoadString(stringId);
    return AfxMessageBox(text, type, helpId);
}
