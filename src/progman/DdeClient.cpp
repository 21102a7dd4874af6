#include "DdeClient.h"
#include "DdeHandles.h"
#include "../util/Log.h"

#include <dde.h>
#include <string.h>

namespace {

DdeClientModuleState g_state = {"PROGMAN"};

// What the client waits for: the answer to one execute or one request,
// from one server. Anything else that arrives is stale and dropped.
enum PendingKind
{
    kNothingPending,
    kExecutePending,
    kRequestPending,
};

struct Pending
{
    PendingKind kind;
    HWND server;
    HGLOBAL command;    // an execute's block, which its acknowledgement carries
    ATOM item;          // a request's item, which a refusal carries
    int answered;
    int result;
    char answer[48];    // for the log
};

Pending g_pending;
DWORD g_replyTimeout = 5000;

const char kClassName[] = "ddeClass";
const int kCommandSize = 256;

void ExpectAnswer(PendingKind kind, HWND server, HGLOBAL command, ATOM item)
{
    g_pending = Pending();
    g_pending.kind = kind;
    g_pending.server = server;
    g_pending.command = command;
    g_pending.item = item;
    lstrcpyA(g_pending.answer, "no reply");
}

void Answer(int result, LPCSTR format, UINT value)
{
    g_pending.answered = 1;
    g_pending.result = result;
    wsprintfA(g_pending.answer, format, value);
}

bool IsAwaited(HWND sender)
{
    return g_pending.kind != kNothingPending && !g_pending.answered && sender == g_pending.server;
}

void OnAck(HWND sender, LPARAM lParam)
{
    UINT_PTR low = 0, high = 0;
    UnpackDDElParam(WM_DDE_ACK, lParam, &low, &high);
    FreeDDElParam(WM_DDE_ACK, lParam);
    WORD status = LOWORD(low);
    bool matches = IsAwaited(sender) &&
                   ((g_pending.kind == kExecutePending && high == reinterpret_cast<UINT_PTR>(g_pending.command)) ||
                    (g_pending.kind == kRequestPending && high == g_pending.item));
    if (!matches) {
        LogEvent("DDE dropped a stale acknowledgement %04X from %08lX", status,
                 reinterpret_cast<ULONG_PTR>(sender));
        return;
    }
    g_state.fLastAck = (status & 0x8000) ? 1 : 0;
    if (g_pending.kind == kRequestPending)
        GlobalDeleteAtom(static_cast<ATOM>(high));
    Answer(g_state.fLastAck, "acknowledgement %04X", status);
}

void OnData(HWND sender, LPARAM lParam)
{
    UINT_PTR low = 0, high = 0;
    UnpackDDElParam(WM_DDE_DATA, lParam, &low, &high);
    FreeDDElParam(WM_DDE_DATA, lParam);
    HGLOBAL data = reinterpret_cast<HGLOBAL>(low);
    GlobalDeleteAtom(static_cast<ATOM>(high));
    if (!IsAwaited(sender)) {
        LogEvent("DDE dropped stale data from %08lX", reinterpret_cast<ULONG_PTR>(sender));
        CGlobalMemory stale(data);
        return;
    }
    CGlobalMemory previous(g_state.hReceivedData);
    g_state.hReceivedData = data;
    Answer(1, "data of %u bytes", data ? static_cast<UINT>(GlobalSize(data)) : 0);
}

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND sender = reinterpret_cast<HWND>(wParam);
    switch (message) {
    case WM_DDE_TERMINATE:
        DdeClientAnswerTerminate(sender);
        // A server that has left will not answer what it was asked.
        if (IsAwaited(sender))
            Answer(0, "terminate", 0);
        return 0;
    case WM_DDE_ACK:
        if (g_state.fInitiating) {
            g_state.hwndInitAck = sender;
            GlobalDeleteAtom(LOWORD(lParam));
            GlobalDeleteAtom(HIWORD(lParam));
        } else {
            OnAck(sender, lParam);
        }
        return 0;
    case WM_DDE_DATA:
        // No acknowledgement is posted for data, whatever its flags ask.
        OnData(sender, lParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// The Program Manager by its full path: the system directory first, then the
// Windows directory. Empty when neither holds it.
bool FindProgramManager(char (&path)[MAX_PATH])
{
    char dir[MAX_PATH];
    UINT (WINAPI *const where[])(LPSTR, UINT) = {GetSystemDirectoryA, GetWindowsDirectoryA};
    for (auto directoryOf : where) {
        UINT length = directoryOf(dir, MAX_PATH);
        if (length == 0 || length + sizeof("\\PROGMAN.EXE") > MAX_PATH)
            continue;
        wsprintfA(path, "%s\\PROGMAN.EXE", dir);
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return true;
    }
    return false;
}

bool StartProgramManager()
{
    char path[MAX_PATH];
    if (!FindProgramManager(path)) {
        LogEvent("DDE no PROGMAN.EXE in the system or Windows directory");
        return false;
    }
    char commandLine[MAX_PATH + 2];
    wsprintfA(commandLine, "\"%s\"", path);
    UINT started = WinExec(commandLine, SW_SHOWNORMAL);
    LogEvent("DDE WinExec %s: %u", commandLine, started);
    return started >= 32;
}

// A command text for the name, or false: a name with a character of the
// command structure, or one that does not fit, is never sent.
bool FormatCommand(char (&command)[kCommandSize], LPCSTR format, LPCSTR name)
{
    if (!name || strpbrk(name, "[](),\"")) {
        LogEvent("DDE refused the name \"%s\"", name ? name : "");
        return false;
    }
    // The format's %s gives way to the name.
    if (lstrlenA(format) - 2 + lstrlenA(name) >= kCommandSize) {
        LogEvent("DDE refused a name of %d characters: the command would not fit", lstrlenA(name));
        return false;
    }
    wsprintfA(command, format, name);
    return true;
}

bool OpenConversation()
{
    if (g_state.hwndServer)
        return true;
    g_state.hwndServer = DdeClientConnect(g_state.szProgman, g_state.szProgman);
    if (!g_state.hwndServer)
        return false;
    EnableWindow(g_state.hwndServer, FALSE);
    return true;
}

} // namespace

const DdeClientModuleState& DdeClientGetState()
{
    return g_state;
}

DWORD DdeClientSetReplyTimeout(DWORD milliseconds)
{
    DWORD previous = g_replyTimeout;
    g_replyTimeout = milliseconds;
    return previous;
}

HWND DdeClientCreate(HINSTANCE instance)
{
    if (g_state.hwndClient)
        return g_state.hwndClient;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DdeClientWndProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    // The class stays registered until the process ends; a later client reuses it.
    if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        LogEvent("RegisterClassA %s failed: %lu", kClassName, GetLastError());
        return nullptr;
    }
    g_state.hwndClient = CreateWindowExA(0, kClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                                         instance, nullptr);
    if (!g_state.hwndClient)
        LogEvent("CreateWindowExA %s failed: %lu", kClassName, GetLastError());
    return g_state.hwndClient;
}

BOOL DdeClientDestroy()
{
    if (!g_state.hwndClient)
        return FALSE;
    BOOL destroyed = DestroyWindow(g_state.hwndClient);
    g_state.hwndClient = nullptr;
    return destroyed;
}

LRESULT CALLBACK DdeClientWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return HandleMessage(window, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

HWND DdeClientConnect(LPCSTR application, LPCSTR topic)
{
    CGlobalAtom applicationAtom(application);
    CGlobalAtom topicAtom(topic);
    if (!applicationAtom || !topicAtom) {
        LogEvent("GlobalAddAtomA %s|%s failed", application, topic);
        return nullptr;
    }
    HWND server = DdeClientInitiate(applicationAtom.Get(), topicAtom.Get());
    if (!server && StartProgramManager())
        server = DdeClientInitiate(applicationAtom.Get(), topicAtom.Get());
    return server;
}

HWND DdeClientInitiate(ATOM application, ATOM topic)
{
    g_state.hwndInitAck = nullptr;
    g_state.fInitiating = 1;
    // Answers arrive as sent messages while the broadcast runs; a window
    // that hangs is skipped rather than waited for.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(HWND_BROADCAST, WM_DDE_INITIATE, reinterpret_cast<WPARAM>(g_state.hwndClient),
                        MAKELONG(application, topic), SMTO_ABORTIFHUNG, g_replyTimeout, &ignored);
    g_state.fInitiating = 0;
    LogEvent("DDE initiate %s: server %08lX", g_state.szProgman,
             reinterpret_cast<ULONG_PTR>(g_state.hwndInitAck));
    return g_state.hwndInitAck;
}

int DdeClientAnswerTerminate(HWND partner)
{
    PostMessageA(partner, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(g_state.hwndClient), 0);
    if (partner == g_state.hwndInitAck)
        g_state.hwndInitAck = nullptr;
    return 1;
}

int DdeClientExecute(HWND server, LPCSTR command)
{
    CGlobalMemory block(GMEM_DDESHARE | GMEM_MOVEABLE, lstrlenA(command) + 1);
    if (!block)
        return 0;
    {
        CGlobalLock lock(block.Get());
        if (!lock.Data())
            return 0;
        lstrcpyA(lock.Data(), command);
    }
    ExpectAnswer(kExecutePending, server, block.Get(), 0);
    int result = 0;
    if (PostMessageA(server, WM_DDE_EXECUTE, reinterpret_cast<WPARAM>(g_state.hwndClient),
                     reinterpret_cast<LPARAM>(block.Get())))
        result = DdeClientWait(server);
    // Data that answered the execute is of no use to it.
    CGlobalMemory unused(g_state.hReceivedData);
    g_state.hReceivedData = nullptr;
    LogEvent("DDE execute %s: %s", command, g_pending.answer);
    g_pending = Pending();
    return result;
}

int DdeClientRequest(HWND server, LPCSTR item)
{
    g_state.hReceivedData = nullptr;
    CGlobalAtom itemAtom(item);
    if (!itemAtom) {
        LogEvent("GlobalAddAtomA %s failed", item);
        return 0;
    }
    ExpectAnswer(kRequestPending, server, nullptr, itemAtom.Get());
    if (PostMessageA(server, WM_DDE_REQUEST, reinterpret_cast<WPARAM>(g_state.hwndClient),
                     MAKELONG(CF_TEXT, itemAtom.Get()))) {
        // The server's answer now owns the atom.
        itemAtom.Release();
        DdeClientWait(server);
    }
    LogEvent("DDE request %s: %s", item, g_pending.answer);
    g_pending = Pending();
    return g_state.hReceivedData != nullptr;
}

int DdeClientWait(HWND server)
{
    g_pending.server = server;
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_DDE_FIRST, WM_DDE_LAST, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Left for the loop that owns it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return 0;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (g_pending.answered)
                return g_pending.result;
        }
        DWORD waited = GetTickCount() - start;
        if (waited >= g_replyTimeout)
            return 0;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, g_replyTimeout - waited, QS_POSTMESSAGE | QS_SENDMESSAGE);
    }
}

HWND ProgmanCreateGroup(LPCSTR name)
{
    char command[kCommandSize];
    if (!FormatCommand(command, "[CreateGroup(%s)]", name) || !OpenConversation())
        return nullptr;
    DdeClientExecute(g_state.hwndServer, command);
    return g_state.hwndServer;
}

int ProgmanDeleteItem(LPCSTR name)
{
    char command[kCommandSize];
    if (!FormatCommand(command, "[DeleteItem(%s)]", name))
        return 0;
    if (!g_state.hwndServer) {
        LogEvent("DDE %s not sent: no conversation is open", command);
        return 0;
    }
    return DdeClientExecute(g_state.hwndServer, command);
}

int ProgmanDeleteGroup(LPCSTR name)
{
    char command[kCommandSize];
    if (!FormatCommand(command, "[DeleteGroup(%s)]", name) || !OpenConversation())
        return 0;
    DdeClientExecute(g_state.hwndServer, command);
    ProgmanEndConversation();
    return 1;
}

int ProgmanRequest(CString& text, LPCSTR item)
{
    text.Empty();
    g_state.hReceivedData = nullptr;
    if (!OpenConversation())
        return 0;
    int result = 0;
    DdeClientRequest(g_state.hwndServer, item ? item : "GROUPS");
    if (g_state.hReceivedData) {
        CGlobalMemory data(g_state.hReceivedData);
        g_state.hReceivedData = nullptr;
        CGlobalLock lock(data.Get());
        // Flags and format take the first four bytes; the text is bounded
        // by the block even when the server left out its NUL.
        if (lock.Data() && lock.Size() >= 4) {
            try {
                text = CString(lock.Data() + 4, static_cast<int>(strnlen(lock.Data() + 4, lock.Size() - 4)));
                result = 1;
            } catch (const CException&) {
            }
        }
    }
    ProgmanEndConversation();
    return result;
}

int ProgmanEndConversation()
{
    if (g_state.hwndServer) {
        EnableWindow(g_state.hwndServer, TRUE);
        DdeClientExecute(g_state.hwndServer, "[ExitProgman(1)]");
        g_state.hwndServer = nullptr;
        g_state.hwndInitAck = nullptr;
    }
    return 1;
}
