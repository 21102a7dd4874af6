#include "DdeClient.h"
#include "../door/DdeMessages.h"
#include "../door/Door.h"
#include "../framework/Handles.h"
#include "../util/Log.h"

#include <dde.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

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
    ATOM item;          // a request's item, which its answer carries
    char itemName[256]; // the same by name: an answer is matched by it
    int answered;
    int result;
    char answer[48];    // for the log
};

// A Program Manager this client started. Unless it answered an initiate, it
// is ended with the client: nobody else would ever end it.
struct StartedServer
{
    CKernelHandle process;
    DWORD processId = 0;
    DWORD threadId = 0;
    bool answered = false;
};

// How often a wait looks whether its server's window still exists.
const DWORD kServerCheckInterval = 100;

// The most an initiate gives one window: one that stops answering keeps
// the others waiting no longer than that.
const DWORD kWindowShare = 500;

const char kClassName[] = "ddeClass";
const int kCommandSize = 256;

bool Contains(const std::vector<HWND>& windows, HWND window)
{
    for (HWND w : windows)
        if (w == window)
            return true;
    return false;
}

void Remove(std::vector<HWND>& windows, HWND window)
{
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i] == window) {
            windows.erase(windows.begin() + i);
            return;
        }
}

// The name of the atom an answer carries as its item; "" when it names none.
std::string ItemName(UINT_PTR atom)
{
    char name[256] = "";
    if (atom < MAXINTATOM || atom > 0xFFFF || !GlobalGetAtomNameA(static_cast<ATOM>(atom), name, sizeof name))
        return std::string();
    return name;
}

// Atoms compare their names without regard to case, and so do these.
bool SameItem(const std::string& a, LPCSTR b)
{
    return !a.empty() && lstrcmpiA(a.c_str(), b) == 0;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM windows)
{
    try {
        reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

bool IsRunning(HANDLE process)
{
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

// Requests whose wait ended unanswered: an answer that still comes is
// late, and is dropped, whatever is awaited then.
struct LateRequest
{
    HWND server;
    std::string item;
};

} // namespace

class CProgmanConversation::Impl
{
public:
    Impl(HINSTANCE instance, CDoor& door, const CDdeBounds& bounds)
        : m_door(door), m_replyTimeout(bounds.replyTimeout), m_stepBound(bounds.stepBound)
    {
        m_lastProgress = GetTickCount();
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = WindowProc;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kClassName;
        // The class stays registered until the process ends; a later client reuses it.
        if (!RegisterClassA(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            LogEvent("RegisterClassA %s failed: %lu", kClassName, GetLastError());
            return;
        }
        m_window.Attach(CreateWindowExA(0, kClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, instance, this));
        m_state.hwndClient = m_window.Get();
        if (!m_state.hwndClient)
            LogEvent("CreateWindowExA %s failed: %lu", kClassName, GetLastError());
    }
    ~Impl()
    {
        EndUnansweredProgramManager();
        CGlobalMemory unread(m_state.hReceivedData);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Messages reach the conversation the window was created for; no
    // exception leaves the window procedure.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        try {
            if (message == WM_NCCREATE)
                SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(
                                                             reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
            Impl* self = reinterpret_cast<Impl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
            return self ? self->HandleMessage(window, message, wParam, lParam)
                        : DefWindowProcA(window, message, wParam, lParam);
        } catch (...) {
            return 0;
        }
    }

    DWORD StepLeft();
    DWORD ReplyBound();
    void FallShort();
    void Stop(LPCSTR why);
    void Progress();
    bool MaySend(HWND server, LPCSTR what, bool execute);
    void ExpectAnswer(PendingKind kind, HWND server, HGLOBAL command, ATOM item, LPCSTR itemName = "");
    bool IsLateAnswer(HWND sender, const std::string& item, LPCSTR what);
    bool AnswersRequest(HWND sender, const std::string& item);
    void Answer(int result, LPCSTR format, UINT value);
    bool IsAwaited(HWND sender);
    void OnAck(HWND sender, LPARAM lParam);
    void OnData(HWND sender, LPARAM lParam);
    void OnInitiateAck(HWND sender);
    bool NamesProgman(ATOM atom);
    bool IsLateInitiateAck(LPARAM lParam);
    void AnswerQueuedTerminates();
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    CDoor::ProgmanStart StartProgramManager();
    void EndUnansweredProgramManager();
    bool FormatCommand(char (&command)[kCommandSize], LPCSTR format, LPCSTR name);
    bool OpenConversation();
    HWND Connect(LPCSTR application, LPCSTR topic);
    HWND Initiate(ATOM application, ATOM topic);
    int AnswerTerminate(HWND partner);
    int Execute(HWND server, LPCSTR command);
    int Request(HWND server, LPCSTR item);
    int Wait(HWND server);
    int SelectGroup(LPCSTR name);
    HWND CreateGroup(LPCSTR name);
    int DeleteItem(LPCSTR name);
    int DeleteGroup(LPCSTR name);
    int RequestText(CString& text, LPCSTR item);
    int EndConversation();

    DdeClientModuleState m_state = {"PROGMAN"};
    Pending m_pending = Pending();
    // What changes the Program Manager goes through it; a preview door sends
    // nothing that does.
    CDoor& m_door;
    DWORD m_replyTimeout;
    // How long the step may go without an answer (CDdeBounds), counted
    // from m_lastProgress: no wait and no initiate goes beyond it, and
    // nothing is sent once it is spent.
    DWORD m_stepBound;
    DWORD m_lastProgress;
    // The server stopped answering (an execute unanswered, a request unanswered
    // by a window that is gone or hung, windows left unasked): the step ends at
    // once, and nothing more is sent.
    bool m_stopped = false;
    // Servers that left an execute unanswered: sent no further execute in
    // this step, and their conversations end with a terminate.
    std::vector<HWND> m_silentServers;
    // Conversations this client ended with a terminate of its own: the
    // partner's terminate answers it and is not answered again.
    std::vector<HWND> m_terminated;
    std::vector<LateRequest> m_lateRequests;
    // Windows the last initiate could not ask within its budget.
    size_t m_unasked = 0;
    DdeOutcome m_lastOutcome = kDdeAcknowledged;
    bool m_fellShort = false;
    StartedServer m_started;
    // Destroyed first: no message reaches the members once they go.
    CWindowHandle m_window;
};

DWORD CProgmanConversation::Impl::StepLeft()
{
    DWORD spent = GetTickCount() - m_lastProgress;
    return spent < m_stepBound ? m_stepBound - spent : 0;
}

// The longest the next wait may last.
DWORD CProgmanConversation::Impl::ReplyBound()
{
    DWORD left = StepLeft();
    return left < m_replyTimeout ? left : m_replyTimeout;
}

// Part of the step could not be done: something of the product may stay.
void CProgmanConversation::Impl::FallShort()
{
    m_fellShort = true;
}

// No answer came where one was due: nothing more is asked in this step.
void CProgmanConversation::Impl::Stop(LPCSTR why)
{
    if (!m_stopped)
        LogEvent("DDE %s: the step ends, nothing more is sent", why);
    m_stopped = true;
    FallShort();
}

void CProgmanConversation::Impl::Progress()
{
    m_lastProgress = GetTickCount();
}

// Whether what is about to be sent may go; when not, the log says why.
bool CProgmanConversation::Impl::MaySend(HWND server, LPCSTR what, bool execute)
{
    const char* why = nullptr;
    if (execute && Contains(m_silentServers, server))
        why = "this Program Manager left an execute unanswered";
    else if (m_stopped)
        why = "the Program Manager stopped answering";
    else if (StepLeft() == 0)
        why = "the step went too long without an answer";
    if (!why)
        return true;
    LogEvent("DDE %s not sent: %s", what, why);
    m_lastOutcome = kDdeNotSent;
    return false;
}

void CProgmanConversation::Impl::ExpectAnswer(PendingKind kind, HWND server, HGLOBAL command, ATOM item, LPCSTR itemName)
{
    m_pending = Pending();
    m_pending.kind = kind;
    m_pending.server = server;
    m_pending.command = command;
    m_pending.item = item;
    lstrcpynA(m_pending.itemName, itemName, sizeof m_pending.itemName);
    lstrcpyA(m_pending.answer, "no reply");
}

// An answer for a request whose wait has ended: taken off the list and
// logged, to be dropped.
bool CProgmanConversation::Impl::IsLateAnswer(HWND sender, const std::string& item, LPCSTR what)
{
    for (size_t i = 0; i < m_lateRequests.size(); ++i) {
        if (m_lateRequests[i].server == sender && SameItem(m_lateRequests[i].item, item.c_str())) {
            m_lateRequests.erase(m_lateRequests.begin() + i);
            LogEvent("DDE dropped a late %s for %s from %08lX: its wait had ended", what, item.c_str(),
                     reinterpret_cast<ULONG_PTR>(sender));
            return true;
        }
    }
    return false;
}

// Whether an answer from sender for item is the one awaited for a request:
// the same server, and the item asked for, never only the sender.
bool CProgmanConversation::Impl::AnswersRequest(HWND sender, const std::string& item)
{
    return m_pending.kind == kRequestPending && !m_pending.answered && sender == m_pending.server &&
           SameItem(item, m_pending.itemName);
}

void CProgmanConversation::Impl::Answer(int result, LPCSTR format, UINT value)
{
    m_pending.answered = 1;
    m_pending.result = result;
    wsprintfA(m_pending.answer, format, value);
}

bool CProgmanConversation::Impl::IsAwaited(HWND sender)
{
    return m_pending.kind != kNothingPending && !m_pending.answered && sender == m_pending.server;
}

void CProgmanConversation::Impl::OnAck(HWND sender, LPARAM lParam)
{
    UINT_PTR low = 0, high = 0;
    UnpackDDElParam(WM_DDE_ACK, lParam, &low, &high);
    FreeDDElParam(WM_DDE_ACK, lParam);
    WORD status = LOWORD(low);
    bool matches = IsAwaited(sender) && m_pending.kind == kExecutePending &&
                   high == reinterpret_cast<UINT_PTR>(m_pending.command);
    if (!matches) {
        // A request's refusal carries its item.
        const std::string item = ItemName(high);
        if (IsLateAnswer(sender, item, "acknowledgement")) {
            CGlobalAtom late(static_cast<ATOM>(high), CGlobalAtom::Received());
            return;
        }
        matches = AnswersRequest(sender, item);
    }
    if (!matches) {
        LogEvent("DDE dropped a stale acknowledgement %04X from %08lX", status,
                 reinterpret_cast<ULONG_PTR>(sender));
        return;
    }
    m_state.fLastAck = (status & 0x8000) ? 1 : 0;
    // A request's item atom comes back with its answer; an execute's command block stays ours.
    CGlobalAtom item(m_pending.kind == kRequestPending ? static_cast<ATOM>(high) : 0, CGlobalAtom::Received());
    Answer(m_state.fLastAck, "acknowledgement %04X", status);
}

void CProgmanConversation::Impl::OnData(HWND sender, LPARAM lParam)
{
    UINT_PTR low = 0, high = 0;
    UnpackDDElParam(WM_DDE_DATA, lParam, &low, &high);
    FreeDDElParam(WM_DDE_DATA, lParam);
    HGLOBAL data = reinterpret_cast<HGLOBAL>(low);
    const std::string name = ItemName(high);
    CGlobalAtom item(static_cast<ATOM>(high), CGlobalAtom::Received());
    if (IsLateAnswer(sender, name, "reply")) {
        CGlobalMemory late(data);
        return;
    }
    // An execute may be answered with data; a request only with its item's.
    if (!IsAwaited(sender) || (m_pending.kind == kRequestPending && !AnswersRequest(sender, name))) {
        LogEvent("DDE dropped stale data from %08lX", reinterpret_cast<ULONG_PTR>(sender));
        CGlobalMemory stale(data);
        return;
    }
    CGlobalMemory previous(m_state.hReceivedData);
    m_state.hReceivedData = data;
    Answer(1, "data of %u bytes", data ? static_cast<UINT>(GlobalSize(data)) : 0);
}

void CProgmanConversation::Impl::OnInitiateAck(HWND sender)
{
    m_state.hwndInitAck = sender;
    DWORD processId = 0;
    if (m_started.process && GetWindowThreadProcessId(sender, &processId) && processId == m_started.processId)
        m_started.answered = true;
}

bool CProgmanConversation::Impl::NamesProgman(ATOM atom)
{
    char name[sizeof m_state.szProgman + 1] = "";
    return atom >= MAXINTATOM && GlobalGetAtomNameA(atom, name, sizeof name) &&
           lstrcmpiA(name, m_state.szProgman) == 0;
}

// An answer to an initiate arrives sent, with the two names unpacked; every
// other acknowledgement is posted with a packed pair.
bool CProgmanConversation::Impl::IsLateInitiateAck(LPARAM lParam)
{
    return InSendMessage() && NamesProgman(LOWORD(lParam)) && NamesProgman(HIWORD(lParam));
}

// Terminates still queued belong to conversations that have ended: they are
// answered now, before a new conversation can take them for its own.
void CProgmanConversation::Impl::AnswerQueuedTerminates()
{
    MSG msg;
    while (m_state.hwndClient &&
           PeekMessageA(&msg, m_state.hwndClient, WM_DDE_TERMINATE, WM_DDE_TERMINATE, PM_REMOVE))
        DispatchMessageA(&msg);
}

LRESULT CProgmanConversation::Impl::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND sender = reinterpret_cast<HWND>(wParam);
    switch (message) {
    case WM_DDE_TERMINATE:
        if (Contains(m_terminated, sender)) {
            // The answer to the terminate that ended a conversation of ours.
            Remove(m_terminated, sender);
            return 0;
        }
        // Answered, and nothing more: it may be left over from a conversation
        // that has ended, so it never ends a wait. A server that has gone is
        // noticed by its window.
        AnswerTerminate(sender);
        LogEvent("DDE terminate from %08lX answered", reinterpret_cast<ULONG_PTR>(sender));
        return 0;
    case WM_DDE_ACK:
        if (m_state.fInitiating) {
            OnInitiateAck(sender);
            CGlobalAtom application(LOWORD(lParam), CGlobalAtom::Received());
            CGlobalAtom topic(HIWORD(lParam), CGlobalAtom::Received());
        } else if (IsLateInitiateAck(lParam)) {
            // The broadcast had moved on: this server is told that the
            // conversation it offers will not take place.
            CGlobalAtom application(LOWORD(lParam), CGlobalAtom::Received());
            CGlobalAtom topic(HIWORD(lParam), CGlobalAtom::Received());
            PostDdeTerminate(sender, m_state.hwndClient);
            LogEvent("DDE declined a late answer to an initiate from %08lX", reinterpret_cast<ULONG_PTR>(sender));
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

CDoor::ProgmanStart CProgmanConversation::Impl::StartProgramManager()
{
    if (m_started.process && !m_started.answered && IsRunning(m_started.process.Get())) {
        LogEvent("DDE PROGMAN.EXE (pid %lu), started before, has not answered: not started again",
                 m_started.processId);
        return CDoor::ProgmanStart::Failed;
    }
    // One that answered before is left to itself.
    m_started.process.Close();
    m_started.answered = false;

    std::wstring line;
    PROCESS_INFORMATION started = {};
    DWORD error = 0;
    const CDoor::ProgmanStart start = m_door.StartProgramManager(line, started, error);
    const wchar_t* commandLine = line.c_str();
    if (start == CDoor::ProgmanStart::NotFound)
        LogEvent("DDE no PROGMAN.EXE in the system or Windows directory");
    if (start == CDoor::ProgmanStart::Failed)
        LogEvent("DDE CreateProcessW %s failed: error %lu", static_cast<LPCSTR>(LogName(commandLine)), error);
    if (start != CDoor::ProgmanStart::Started)
        return start;
    CKernelHandle thread(started.hThread);
    m_started.process.Attach(started.hProcess);
    m_started.processId = started.dwProcessId;
    m_started.threadId = started.dwThreadId;
    // As WinExec does: initiate again once it waits for messages.
    DWORD idle = WaitForInputIdle(started.hProcess, ReplyBound());
    LogEvent("DDE started %s: pid %lu, WaitForInputIdle %lu", static_cast<LPCSTR>(LogName(commandLine)), started.dwProcessId, idle);
    return start;
}

// Ends a Program Manager this client started and that never answered: asked
// to quit first, then terminated.
void CProgmanConversation::Impl::EndUnansweredProgramManager()
{
    if (m_started.process && !m_started.answered && IsRunning(m_started.process.Get())) {
        const char* how = m_door.EndProgramManager(m_started.process.Get(), m_started.threadId);
        LogEvent("DDE PROGMAN.EXE (pid %lu), started by this run, never answered: %s", m_started.processId, how);
    }
    m_started.process.Close();
    m_started.answered = false;
}

// A command text for the name, or false: a name with a character of the
// command structure, or one that does not fit, is never sent.
bool CProgmanConversation::Impl::FormatCommand(char (&command)[kCommandSize], LPCSTR format, LPCSTR name)
{
    // Whatever an earlier command's outcome was, this one is not sent.
    m_lastOutcome = kDdeNotSent;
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

bool CProgmanConversation::Impl::OpenConversation()
{
    if (m_state.hwndServer)
        return true;
    m_state.hwndServer = Connect(m_state.szProgman, m_state.szProgman);
    if (!m_state.hwndServer)
        return false;
    m_door.EnableProgramManager(m_state.hwndServer, FALSE);
    return true;
}

HWND CProgmanConversation::Impl::Connect(LPCSTR application, LPCSTR topic)
{
    CGlobalAtom applicationAtom(application);
    CGlobalAtom topicAtom(topic);
    if (!applicationAtom || !topicAtom) {
        LogEvent("GlobalAddAtomA %s|%s failed", application, topic);
        return nullptr;
    }
    if (m_stopped || StepLeft() == 0) {
        LogEvent("DDE initiate %s not sent: %s", application,
                 m_stopped ? "the Program Manager stopped answering" : "the step went too long without an answer");
        m_lastOutcome = kDdeNotSent;
        FallShort();
        return nullptr;
    }
    HWND server = Initiate(applicationAtom.Get(), topicAtom.Get());
    // One may run among the windows not asked: none is started beside it,
    // and none by a preview (the door starts none).
    CDoor::ProgmanStart start = CDoor::ProgmanStart::Failed;
    if (!server && !m_unasked)
        start = StartProgramManager();
    if (start == CDoor::ProgmanStart::Started)
        server = Initiate(applicationAtom.Get(), topicAtom.Get());
    if (!server)
        m_lastOutcome = kDdeNoServer;
    if (!server && m_unasked) {
        LogEvent("DDE no Program Manager answered, but %u windows were not asked", static_cast<UINT>(m_unasked));
        Stop("windows were left unasked");
    } else if (!server && start == CDoor::ProgmanStart::NotInPreview) {
        LogEvent("DDE no Program Manager answered, and a preview starts none");
    }
    return server;
}

HWND CProgmanConversation::Impl::Initiate(ATOM application, ATOM topic)
{
    m_state.hwndInitAck = nullptr;
    AnswerQueuedTerminates();
    // Every top-level window in z-order, as a broadcast reaches them, within
    // one budget for them all, each with at most its share: a slow window
    // costs the rest that much instead of a wait of its own. Answers arrive
    // as sent messages meanwhile.
    std::vector<HWND> windows;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    m_state.fInitiating = 1;
    const DWORD budget = ReplyBound();
    DWORD start = GetTickCount();
    size_t asked = 0;
    for (; asked < windows.size(); ++asked) {
        DWORD spent = GetTickCount() - start;
        if (spent >= budget)
            break;
        DWORD share = budget - spent < kWindowShare ? budget - spent : kWindowShare;
        SendDdeInitiate(windows[asked], m_state.hwndClient, application, topic, share);
    }
    m_state.fInitiating = 0;
    if (m_state.hwndInitAck)
        Progress();
    m_unasked = windows.size() - asked;
    if (m_unasked) {
        LogEvent("DDE initiate %s: the budget of %lu ms was spent, %u of %u windows not asked", m_state.szProgman,
                 budget, static_cast<UINT>(m_unasked), static_cast<UINT>(windows.size()));
        for (; asked < windows.size(); ++asked)
            LogEvent("DDE initiate %s: window %08lX not asked", m_state.szProgman,
                     reinterpret_cast<ULONG_PTR>(windows[asked]));
    }
    LogEvent("DDE initiate %s: server %08lX", m_state.szProgman,
             reinterpret_cast<ULONG_PTR>(m_state.hwndInitAck));
    return m_state.hwndInitAck;
}

int CProgmanConversation::Impl::AnswerTerminate(HWND partner)
{
    PostDdeTerminate(partner, m_state.hwndClient);
    if (partner == m_state.hwndInitAck)
        m_state.hwndInitAck = nullptr;
    return 1;
}

int CProgmanConversation::Impl::Execute(HWND server, LPCSTR command)
{
    if (!MaySend(server, command, true))
        return 0;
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
    switch (m_door.PostCommand(server, m_state.hwndClient, block.Get())) {
    case CDoor::CommandPost::NotInPreview:
        m_pending = Pending();
        LogEvent("DDE %s not sent: %s", command, "a preview sends no command");
        m_lastOutcome = kDdeNotSent;
        return 0;
    case CDoor::CommandPost::Posted:
        result = Wait(server);
        break;
    case CDoor::CommandPost::Failed:
        break;
    }
    // Data that answered the execute is of no use to it.
    CGlobalMemory unused(m_state.hReceivedData);
    m_state.hReceivedData = nullptr;
    LogEvent("DDE execute %s: %s", command, m_pending.answer);
    m_lastOutcome = !m_pending.answered ? kDdeUnanswered : result ? kDdeAcknowledged : kDdeRefused;
    if (m_pending.answered)
        Progress();
    else
        Stop("an execute went unanswered");
    if (!m_pending.answered && IsWindow(server) && !Contains(m_silentServers, server)) {
        // It may still be busy with it: nothing more is sent to it.
        m_silentServers.push_back(server);
        LogEvent("DDE %08lX left an execute unanswered: no further execute is sent to it",
                 reinterpret_cast<ULONG_PTR>(server));
    }
    m_pending = Pending();
    return result;
}

int CProgmanConversation::Impl::Request(HWND server, LPCSTR item)
{
    // An earlier answer nobody took is freed, not dropped.
    CGlobalMemory earlier(m_state.hReceivedData);
    m_state.hReceivedData = nullptr;
    char what[300];
    wsprintfA(what, "request %.256s", item);
    if (!MaySend(server, what, false)) {
        FallShort();
        return 0;
    }
    CGlobalAtom itemAtom(item);
    if (!itemAtom) {
        LogEvent("GlobalAddAtomA %s failed", item);
        return 0;
    }
    ExpectAnswer(kRequestPending, server, nullptr, itemAtom.Get(), item);
    bool posted = PostDdeRequest(server, m_state.hwndClient, itemAtom.Get()) != 0;
    if (posted) {
        // The server's answer now owns the atom.
        itemAtom.Detach();
        Wait(server);
    }
    LogEvent("DDE request %s: %s", item, m_pending.answer);
    m_lastOutcome = m_state.hReceivedData ? kDdeAcknowledged : m_pending.answered ? kDdeRefused : kDdeUnanswered;
    // A server that still takes its messages may only be slow with this
    // answer: the step goes on, as long as the bound without answers allows.
    if (m_pending.answered)
        Progress();
    else if (!IsWindow(server) || IsHungAppWindow(server))
        Stop("a request went unanswered, and the Program Manager's window is gone or hung");
    else
        FallShort();
    if (posted && !m_pending.answered) {
        try {
            m_lateRequests.push_back({server, item});
        } catch (...) {
            // Unlisted, a late answer is still never taken for another item's.
        }
    }
    m_pending = Pending();
    return m_state.hReceivedData != nullptr;
}

int CProgmanConversation::Impl::Wait(HWND server)
{
    m_pending.server = server;
    const DWORD bound = ReplyBound();
    DWORD start = GetTickCount();
    for (;;) {
        // Looked at before the queue: what the server posted before its
        // window went is still read.
        bool gone = !IsWindow(server);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, WM_DDE_FIRST, WM_DDE_LAST, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Left for the loop that owns it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return 0;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            if (m_pending.answered)
                return m_pending.result;
        }
        if (gone) {
            lstrcpyA(m_pending.answer, "no reply, the server's window is gone");
            return 0;
        }
        DWORD waited = GetTickCount() - start;
        if (waited >= bound)
            return 0;
        DWORD slice = bound - waited;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, slice < kServerCheckInterval ? slice : kServerCheckInterval,
                                  QS_POSTMESSAGE | QS_SENDMESSAGE);
    }
}

int CProgmanConversation::Impl::SelectGroup(LPCSTR name)
{
    return CreateGroup(name) != nullptr;
}

HWND CProgmanConversation::Impl::CreateGroup(LPCSTR name)
{
    char command[kCommandSize];
    if (!FormatCommand(command, "[CreateGroup(%s)]", name) || !OpenConversation())
        return nullptr;
    if (!Execute(m_state.hwndServer, command) && m_lastOutcome != kDdeRefused)
        FallShort();
    return m_state.hwndServer;
}

int CProgmanConversation::Impl::DeleteItem(LPCSTR name)
{
    char command[kCommandSize];
    if (!FormatCommand(command, "[DeleteItem(%s)]", name))
        return 0;
    if (!m_state.hwndServer) {
        LogEvent("DDE %s not sent: no conversation is open", command);
        m_lastOutcome = kDdeNotSent;
        return 0;
    }
    int result = Execute(m_state.hwndServer, command);
    if (!result && m_lastOutcome != kDdeRefused)
        FallShort();
    return result;
}

int CProgmanConversation::Impl::DeleteGroup(LPCSTR name)
{
    char command[kCommandSize];
    if (!FormatCommand(command, "[DeleteGroup(%s)]", name) || !OpenConversation())
        return 0;
    // Done only when the Program Manager says so.
    int result = Execute(m_state.hwndServer, command);
    DdeOutcome outcome = m_lastOutcome;
    if (!result && outcome != kDdeRefused)
        FallShort();
    EndConversation();
    m_lastOutcome = outcome;
    return result;
}

int CProgmanConversation::Impl::RequestText(CString& text, LPCSTR item)
{
    text.Empty();
    CGlobalMemory earlier(m_state.hReceivedData);
    m_state.hReceivedData = nullptr;
    if (!OpenConversation())
        return 0;
    int result = 0;
    Request(m_state.hwndServer, item ? item : "GROUPS");
    if (m_state.hReceivedData) {
        CGlobalMemory data(m_state.hReceivedData);
        m_state.hReceivedData = nullptr;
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
    DdeOutcome outcome = m_lastOutcome;
    EndConversation();
    m_lastOutcome = outcome;
    return result;
}

int CProgmanConversation::Impl::EndConversation()
{
    if (m_state.hwndServer) {
        HWND server = m_state.hwndServer;
        m_door.EnableProgramManager(server, TRUE);
        // One that went silent is told nothing more, and a preview door tells it nothing.
        if (m_stopped || Contains(m_silentServers, server) ||
            !m_door.ExitProgramManager([this] { return Execute(m_state.hwndServer, "[ExitProgman(1)]"); })) {
            // Told nothing that changes it: the conversation just ends.
            if (PostDdeTerminate(server, m_state.hwndClient))
                m_terminated.push_back(server);
            LogEvent("DDE conversation with %08lX ended with a terminate", reinterpret_cast<ULONG_PTR>(server));
        }
        m_state.hwndServer = nullptr;
        m_state.hwndInitAck = nullptr;
        AnswerQueuedTerminates();
    }
    return 1;
}

CProgmanConversation::CProgmanConversation(HINSTANCE instance, CDoor& door, const CDdeBounds& bounds)
    : m_impl(new Impl(instance, door, bounds))
{
}

CProgmanConversation::~CProgmanConversation() = default;

bool CProgmanConversation::IsOpen() const
{
    return m_impl->m_state.hwndClient != nullptr;
}

HWND CProgmanConversation::Connect(LPCSTR application, LPCSTR topic)
{
    return m_impl->Connect(application, topic);
}

HWND CProgmanConversation::Initiate(ATOM application, ATOM topic)
{
    return m_impl->Initiate(application, topic);
}

int CProgmanConversation::AnswerTerminate(HWND partner)
{
    return m_impl->AnswerTerminate(partner);
}

int CProgmanConversation::Execute(HWND server, LPCSTR command)
{
    return m_impl->Execute(server, command);
}

int CProgmanConversation::Request(HWND server, LPCSTR item)
{
    return m_impl->Request(server, item);
}

int CProgmanConversation::Wait(HWND server)
{
    return m_impl->Wait(server);
}

DWORD CProgmanConversation::SetReplyTimeout(DWORD milliseconds)
{
    DWORD previous = m_impl->m_replyTimeout;
    m_impl->m_replyTimeout = milliseconds;
    return previous;
}

DdeOutcome CProgmanConversation::LastOutcome() const
{
    return m_impl->m_lastOutcome;
}

bool CProgmanConversation::FellShort() const
{
    return m_impl->m_fellShort;
}

bool CProgmanConversation::Stopped() const
{
    return m_impl->m_stopped;
}

const DdeClientModuleState& CProgmanConversation::State() const
{
    return m_impl->m_state;
}

HWND CProgmanConversation::CreateGroup(LPCSTR name)
{
    return m_impl->CreateGroup(name);
}

int CProgmanConversation::SelectGroup(LPCSTR name)
{
    return m_impl->SelectGroup(name);
}

int CProgmanConversation::DeleteItem(LPCSTR name)
{
    return m_impl->DeleteItem(name);
}

int CProgmanConversation::DeleteGroup(LPCSTR name)
{
    return m_impl->DeleteGroup(name);
}

int CProgmanConversation::RequestText(CString& text, LPCSTR item)
{
    return m_impl->RequestText(text, item);
}

int CProgmanConversation::EndConversation()
{
    return m_impl->EndConversation();
}

LPCSTR DdeOutcomeText(DdeOutcome outcome)
{
    switch (outcome) {
    case kDdeAcknowledged: return "acknowledged";
    case kDdeRefused: return "refused by the Program Manager";
    case kDdeUnanswered: return "not answered by the Program Manager";
    case kDdeNotSent: return "not sent";
    case kDdeNoServer: return "not sent: no Program Manager answered";
    }
    return "";
}
