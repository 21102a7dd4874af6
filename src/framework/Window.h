// Windows, dialogs, message maps and the application object.
#pragma once

#include <windows.h>
#include "CString.h"

class CWnd;

// ---- Message maps -------------------------------------------------------
// A class's map lists the messages it handles; unmatched messages go to its
// base class's map, then to the window's default handling.

typedef void (CWnd::*AfxHandler)();

enum AfxSignature
{
    AfxSig_vv,          // void OnXxx()                      WM_COMMAND by id, WM_PAINT
    AfxSig_hv,          // HCURSOR OnQueryDragIcon()         WM_QUERYDRAGICON
};

struct AFX_MSGMAP_ENTRY
{
    UINT nMessage;      // 0 ends the table
    UINT nCode;         // notification code for WM_COMMAND
    UINT nID;           // control or command id for WM_COMMAND
    AfxSignature nSig;
    AfxHandler pfn;
};

struct AFX_MSGMAP
{
    const AFX_MSGMAP* pBaseMap;
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                              \
protected:                                                                 \
    static const AFX_MSGMAP* GetThisMessageMap();                          \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                             \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                        \
    {                                                                      \
        typedef theClass ThisClass;                                        \
        typedef baseClass TheBaseClass;                                    \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                  \
            { 0, 0, 0, AfxSig_vv, nullptr }                                \
        };                                                                 \
        static const AFX_MSGMAP map = { TheBaseClass::GetThisMessageMap(), &entries[0] }; \
        return &map;                                                       \
    }

#define AFX_HANDLER(fn) static_cast<AfxHandler>(fn)
#define ON_WM_PAINT() \
    { WM_PAINT, 0, 0, AfxSig_vv, AFX_HANDLER(&ThisClass::OnPaint) },
#define ON_WM_QUERYDRAGICON() \
    { WM_QUERYDRAGICON, 0, 0, AfxSig_hv, reinterpret_cast<AfxHandler>(static_cast<HCURSOR (CWnd::*)()>(&ThisClass::OnQueryDragIcon)) },
#define ON_COMMAND(id, fn) \
    { WM_COMMAND, 0, (id), AfxSig_vv, AFX_HANDLER(fn) },
#define ON_BN_CLICKED(id, fn) \
    { WM_COMMAND, BN_CLICKED, (id), AfxSig_vv, AFX_HANDLER(fn) },

// ---- Windows -------------------------------------------------------------

class CWnd
{
public:
    CWnd() : m_hWnd(nullptr) {}
    friend class CDialog;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    // The control with that id, or null.
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    // Centres over the owner, or on the work area when there is none or it is hidden.
    void CenterWindow();
    virtual BOOL DestroyWindow();

    HWND m_hWnd;

protected:
    // The window's default handling of the message being dispatched.
    LRESULT Default();

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }

    // Looks the message up in the map chain; TRUE when a handler ran.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Handled by the map's ON_WM_PAINT entries.
    void OnPaint() { Default(); }
    HCURSOR OnQueryDragIcon() { return nullptr; }

private:
    MSG m_currentMessage = {};
};

// ---- Dialogs ---------------------------------------------------------------

class CDataExchange
{
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;    // FALSE: fields to controls
    CWnd* m_pDlgWnd;
};

void DDX_Text(CDataExchange* pDX, int id, CString& value);

class CDialog : public CWnd
{
public:
    CDialog(UINT templateId, CWnd* parent = nullptr);

    // Runs the dialog modally; its end code, or -1 when it cannot be created.
    virtual INT_PTR DoModal();
    // Creates the dialog modeless under the parent; non-zero on success.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // WM_QUERYENDSESSION: whether the session may end now.
    virtual BOOL OnQueryEndSession() { return TRUE; }

    BOOL DestroyWindow() override;

protected:
    DECLARE_MESSAGE_MAP()

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    BOOL m_bModal;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    HWND OwnerWindow() const;
};

// ---- The application -------------------------------------------------------

class CWinApp
{
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return FALSE; }
    // The process exit code.
    virtual int ExitInstance() { return 0; }
    // The message box every AfxMessageBox goes through.
    virtual int DoMessageBox(LPCSTR text, UINT type, UINT helpId);
    // F1: no help file is named, so there is nothing to open.
    virtual void OnHelp() {}
    // Called in every turn of a long loop that runs outside a message loop,
    // so that the program's windows keep answering. Nothing here.
    virtual void KeepResponsive() {}
    void LoadStdProfileSettings(UINT maxMru = 4);

    HINSTANCE m_hInstance;
    LPCSTR m_lpCmdLine;     // the arguments: program name and the blanks after it removed
    CWnd* m_pMainWnd;
    LPCSTR m_pszAppName;    // the title, from string 57344 when no name was given

    // Start-up of the framework: fills the fields above and runs InitInstance.
    int Run(HINSTANCE instance, LPCSTR fullCommandLine);

private:
    CString m_strAppName;
    CString m_strCmdLine;
};

// The argument text of a full command line: the program name (quoted or not)
// and the characters 0x01..0x20 after it removed.
LPCSTR AfxSkipProgramName(LPCSTR commandLine);
LPCWSTR AfxSkipProgramName(LPCWSTR commandLine);

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = (UINT)-1);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = (UINT)-1);
// The application's KeepResponsive, for a loop that has no application at hand.
inline void AfxKeepResponsive()
{
    if (CWinApp* app = AfxGetApp())
        app->KeepResponsive();
}

// Application title string.
#define AFX_IDS_APP_TITLE 57344
#define ID_HELP 57670
