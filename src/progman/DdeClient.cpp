#include "DdeClient.h"
#include "DdeHandles.h"
#include "../door/DdeMessages.h"
#include "../door/Door.h"
#include "../util/Log.h"

#include <dde.h>
#include <string.h>

#include <string>
#include <vector>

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
    ATOM item;          // a request's item, which its answer carries
    char itemName[256]; // the same by name: an answer is matched by it
    int answered;
    int result;
    char answer[48];    // for the log
};

Pending g_pending;
// The platform takes a window that has not taken its messages for 5 s for
// hung; one exchange gets twice that, for a slow or loaded machine.
const DWORD kHungThreshold = 5000;
DWORD g_replyTimeout = 2 * kHungThreshold;

// How long the step may go without an answer, counted from DdeClientCreate
// or the last answer: no wait and no initiate goes beyond it, and nothing
// is sent once it is spent. A server that keeps answering is never cut off.
DWORD g_stepBound = 30000;
DWORD g_lastProgress;
// The server stopped answering (an execute unanswered, a request unanswered
// by a window that is gone or hung, windows left unasked): the step ends at
// once, and nothing more is sent.
bool g_stopped;
// What changes the Program Manager goes through it; a preview door sends
// nothing that does.
CDoor* g_door;
// Servers that left an execute unanswered: sent no further execute in
// this step, and their conversations end with a terminate.
std::vector<HWND> g_silentServers;
// Conversations this client ended with a terminate of its own: the
// partner's terminate answers it and is not answered again.
std::vector<HWND> g_terminated;
// Requests whose wait ended unanswered: an answer that still comes is
// late, and is dropped, whatever is awaited then.
struct LateRequest
{
    HWND server;
    std::string item;
};
std::vector<LateRequest> g_lateRequests;
// Windows the last initiate could not ask within its budget.
size_t g_unasked;
DdeOutcome g_lastOutcome = kDdeAcknowledged;
bool g_fellShort;

// A Program Manager this client started. Unless it answered an initiate, it
// is ended with the client: nobody else would ever end it.
struct StartedServer
{
    CKernelHandle process;
    DWORD processId = 0;
    DWORD threadId = 0;
    bool answered = false;
};

StartedServer g_started;

// How often a wait looks whether its server's window still exists.
const DWORD kServerCheckInterval = 100;

// The most an initiate gives one window: one that stops answering keeps
// the others waiting no longer than that.
const DWORD kWindowShare = 500;

const char kClassName[] = "ddeClass";
const int kCommandSize = 256;

DWORD StepLeft()
{
    DWORD spent = GetTickCount() - g_lastProgress;
    return spent < g_stepBound ? g_stepBound - spent : 0;
}

// The longest the next wait may last.
DWORD ReplyBound()
{
    DWORD left = StepLeft();
    return left < g_replyTimeout ? left : g_replyTimeout;
}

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

// Part of the step could not be done: something of the product may stay.
void FallShort()
{
    g_fellShort = true;
}

// No answer came where one was due: nothing more is asked in this step.
void Stop(LPCSTR why)
{
    if (!g_stopped)
        LogEvent("DDE %s: the step ends, nothing more is sent", why);
    g_stopped = true;
    FallShort();
}

void Progress()
{
    g_lastProgress = GetTickCount();
}

// Whether what is about to be sent may go; when not, the log says why.
bool MaySend(HWND server, LPCSTR what, bool execute)
{
    const char* why = nullptr;
    if (execute && Contains(g_silentServers, server))
        why = "this Program Manager left an execute unanswered";
    else if (g_stopped)
        why = "the Program Manager stopped answering";
    else if (StepLeft() == 0)
        why = "the step went too long without an answer";
    if (!why)
        return true;
    LogEvent("DDE %s not sent: %s", what, why);
    g_lastOutcome = kDdeNotSent;
    return false;
}

void ExpectAnswer(PendingKind kind, HWND server, HGLOBAL command, ATOM item, LPCSTR itemName = "")
{
    g_pending = Pending();
    g_pending.kind = kind;
    g_pending.server = server;
    g_pending.command = command;
    g_pending.item = item;
    lstrcpynA(g_pending.itemName, itemName, sizeof g_pending.itemName);
    lstrcpyA(g_pending.answer, "no reply");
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

// An answer for a request whose wait has ended: taken off the list and
// logged, to be dropped.
bool IsLateAnswer(HWND sender, const std::string& item, LPCSTR what)
{
    for (size_t i = 0; i < g_lateRequests.size(); ++i) {
        if (g_lateRequests[i].server == sender && SameItem(g_lateRequests[i].item, item.c_str())) {
            g_lateRequests.erase(g_lateRequests.begin() + i);
            LogEvent("DDE dropped a late %s for %s from %08lX: its wait had ended", what, item.c_str(),
                     reinterpret_cast<ULONG_PTR>(sender));
            return true;
        }
    }
    return false;
}

// Whether an answer from sender for item is the one awaited for a request:
// the same server, and the item asked for, never only the sender.
bool AnswersRequest(HWND sender, const std::string& item)
{
    return g_pending.kind == kRequestPending && !g_pending.answered && sender == g_pending.server &&
           SameItem(item, g_pending.itemName);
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
    bool matches = IsAwaited(sender) && g_pending.kind == kExecutePending &&
                   high == reinterpret_cast<UINT_PTR>(g_pending.command);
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
    g_state.fLastAck = (status & 0x8000) ? 1 : 0;
    // A request's item atom comes back with its answer; an execute's command block stays ours.
    CGlobalAtom item(g_pending.kind == kRequestPending ? static_cast<ATOM>(high) : 0, CGlobalAtom::Received());
    Answer(g_state.fLastAck, "acknowledgement %04X", status);
}

void OnData(HWND sender, LPARAM lParam)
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
    if (!IsAwaited(sender) || (g_pending.kind == kRequestPending && !AnswersRequest(sender, name))) {
        LogEvent("DDE dropped stale data from %08lX", reinterpret_cast<ULONG_PTR>(sender));
        CGlobalMemory stale(data);
        return;
    }
    CGlobalMemory previous(g_state.hReceivedData);
    g_state.hReceivedData = data;
    Answer(1, "data of %u bytes", data ? static_cast<UINT>(GlobalSize(data)) : 0);
}

void OnInitiateAck(HWND sender)
{
    g_state.hwndInitAck = sender;
    DWORD processId = 0;
    if (g_started.process && GetWindowThreadProcessId(sender, &processId) && processId == g_started.processId)
        g_started.answered = true;
}

bool NamesProgman(ATOM atom)
{
    char name[sizeof g_state.szProgman + 1] = "";
    return atom >= MAXINTATOM && GlobalGetAtomNameA(atom, name, sizeof name) &&
           lstrcmpiA(name, g_state.szProgman) == 0;
}

// An answer to an initiate arrives sent, with the two names unpacked; every
// other acknowledgement is posted with a packed pair.
bool IsLateInitiateAck(LPARAM lParam)
{
    return InSendMessage() && NamesProgman(LOWORD(lParam)) && NamesProgman(HIWORD(lParam));
}

// Terminates still queued belong to conversations that have ended: they are
// answered now, before a new conversation can take them for its own.
void AnswerQueuedTerminates()
{
    MSG msg;
    while (g_state.hwndClient &&
           PeekMessageA(&msg, g_state.hwndClient, WM_DDE_TERMINATE, WM_DDE_TERMINATE, PM_REMOVE))
        DispatchMessageA(&msg);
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

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND sender = reinterpret_cast<HWND>(wParam);
    switch (message) {
    case WM_DDE_TERMINATE:
        if (Contains(g_terminated, sender)) {
            // The answer to the terminate that ended a conversation of ours.
            Remove(g_terminated, sender);
            return 0;
        }
        // Answered, and nothing more: it may be left over from a conversation
        // that has ended, so it never ends a wait. A server that has gone is
        // noticed by its window.
        DdeClientAnswerTerminate(sender);
        LogEvent("DDE terminate from %08lX answered", reinterpret_cast<ULONG_PTR>(sender));
        return 0;
    case WM_DDE_ACK:
        if (g_state.fInitiating) {
            OnInitiateAck(sender);
            CGlobalAtom application(LOWORD(lParam), CGlobalAtom::Received());
            CGlobalAtom topic(HIWORD(lParam), CGlobalAtom::Received());
        } else if (IsLateInitiateAck(lParam)) {
            // The broadcast had moved on: this server is told that the
            // conversation it offers will not take place.
            CGlobalAtom application(LOWORD(lParam), CGlobalAtom::Received());
            CGlobalAtom topic(HIWORD(lParam), CGlobalAtom::Received());
            PostDdeTerminate(sender, g_state.hwndClient);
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

bool IsRunning(HANDLE process)
{
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

CDoor::ProgmanStart StartProgramManager()
{
    if (g_started.process && !g_started.answered && IsRunning(g_started.process.Get())) {
        LogEvent("DDE PROGMAN.EXE (pid %lu), started before, has not answered: not started again",
                 g_started.processId);
        return CDoor::ProgmanStart::Failed;
    }
    // One that answered before is left to itself.
    g_started.process.Reset();
    g_started.answered = false;

    std::wstring line;
    PROCESS_INFORMATION started = {};
    DWORD error = 0;
    const CDoor::ProgmanStart start = g_door->StartProgramManager(line, started, error);
    const wchar_t* commandLine = line.c_str();
    if (start == CDoor::ProgmanStart::NotFound)
        LogEvent("DDE no PROGMAN.EXE in the system or Windows directory");
    if (start == CDoor::ProgmanStart::Failed)
        LogEvent("DDE CreateProcessW %ls failed: error %lu", commandLine, error);
    if (start != CDoor::ProgmanStart::Started)
        return start;
    CKernelHandle thread(started.hThread);
    g_started.process.Reset(started.hProcess);
    g_started.processId = started.dwProcessId;
    g_started.threadId = started.dwThreadId;
    // As WinExec does: initiate again once it waits for messages.
    DWORD idle = WaitForInputIdle(started.hProcess, ReplyBound());
    LogEvent("DDE started %ls: pid %lu, WaitForInputIdle %lu", commandLine, started.dwProcessId, idle);
    return start;
}

// Ends a Program Manager this client started and that never answered: asked
// to quit first, then terminated.
void EndUnansweredProgramManager()
{
    if (g_door && g_started.process && !g_started.answered && IsRunning(g_started.process.Get())) {
        const char* how = g_door->EndProgramManager(g_started.process.Get(), g_started.threadId);
        LogEvent("DDE PROGMAN.EXE (pid %lu), started by this run, never answered: %s", g_started.processId, how);
    }
    g_started.process.Reset();
    g_started.answered = false;
}

// A command text for the name, or false: a name with a character of the
// command structure, or one that does not fit, is never sent.
bool FormatCommand(char (&command)[kCommandSize], LPCSTR format, LPCSTR name)
{
    // Whatever an earlier command's outcome was, this one is not sent.
    g_lastOutcome = kDdeNotSent;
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
    g_door->EnableProgramManager(g_state.hwndServer, FALSE);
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

DWORD DdeClientSetStepBound(DWORD milliseconds)
{
    DWORD previous = g_stepBound;
    g_stepBound = milliseconds;
    return previous;
}

DdeOutcome DdeClientLastOutcome()
{
    return g_lastOutcome;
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

bool DdeClientFellShort()
{
    return g_fellShort;
}

bool DdeClientStopped()
{
    return g_stopped;
}

HWND DdeClientCreate(HINSTANCE instance, CDoor& door)
{
    if (g_state.hwndClient)
        return g_state.hwndClient;
    g_door = &door;
    g_lastProgress = GetTickCount();
    g_stopped = false;
    g_silentServers.clear();
    g_terminated.clear();
    g_lateRequests.clear();
    g_fellShort = false;
    g_lastOutcome = kDdeAcknowledged;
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
    EndUnansweredProgramManager();
    if (!g_state.hwndClient)
        return FALSE;
    BOOL destroyed = DestroyWindow(g_state.hwndClient);
    g_state.hwndClient = nullptr;
    g_door = nullptr;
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
    if (g_stopped || StepLeft() == 0) {
        LogEvent("DDE initiate %s not sent: %s", application,
                 g_stopped ? "the Program Manager stopped answering" : "the step went too long without an answer");
        g_lastOutcome = kDdeNotSent;
        FallShort();
        return nullptr;
    }
    HWND server = DdeClientInitiate(applicationAtom.Get(), topicAtom.Get());
    // One may run among the windows not asked: none is started beside it,
    // and none by a preview (the door starts none).
    CDoor::ProgmanStart start = CDoor::ProgmanStart::Failed;
    if (!server && !g_unasked)
        start = StartProgramManager();
    if (start == CDoor::ProgmanStart::Started)
        server = DdeClientInitiate(applicationAtom.Get(), topicAtom.Get());
    if (!server)
        g_lastOutcome = kDdeNoServer;
    if (!server && g_unasked) {
        LogEvent("DDE no Program Manager answered, but %u windows were not asked", static_cast<UINT>(g_unasked));
        Stop("windows were left unasked");
    } else if (!server && start == CDoor::ProgmanStart::NotInPreview) {
        LogEvent("DDE no Program Manager answered, and a preview starts none");
    }
    return server;
}

HWND DdeClientInitiate(ATOM application, ATOM topic)
{
    g_state.hwndInitAck = nullptr;
    AnswerQueuedTerminates();
    // Every top-level window in z-order, as a broadcast reaches them, within
    // one budget for them all, each with at most its share: a slow window
    // costs the rest that much instead of a wait of its own. Answers arrive
    // as sent messages meanwhile.
    std::vector<HWND> windows;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
    g_state.fInitiating = 1;
    const DWORD budget = ReplyBound();
    DWORD start = GetTickCount();
    size_t asked = 0;
    for (; asked < windows.size(); ++asked) {
        DWORD spent = GetTickCount() - start;
        if (spent >= budget)
            break;
        DWORD share = budget - spent < kWindowShare ? budget - spent : kWindowShare;
        SendDdeInitiate(windows[asked], g_state.hwndClient, application, topic, share);
    }
    g_state.fInitiating = 0;
    if (g_state.hwndInitAck)
        Progress();
    g_unasked = windows.size() - asked;
    if (g_unasked) {
        LogEvent("DDE initiate %s: the budget of %lu ms was spent, %u of %u windows not asked", g_state.szProgman,
                 budget, static_cast<UINT>(g_unasked), static_cast<UINT>(windows.size()));
        for (; asked < windows.size(); ++asked)
            LogEvent("DDE initiate %s: window %08lX not asked", g_state.szProgman,
                     reinterpret_cast<ULONG_PTR>(windows[asked]));
    }
    LogEvent("DDE initiate %s: server %08lX", g_state.szProgman,
             reinterpret_cast<ULONG_PTR>(g_state.hwndInitAck));
    return g_state.hwndInitAck;
}

int DdeClientAnswerTerminate(HWND partner)
{
    PostDdeTerminate(partner, g_state.hwndClient);
    if (partner == g_state.hwndInitAck)
        g_state.hwndInitAck = nullptr;
    return 1;
}

int DdeClientExecute(HWND server, LPCSTR command)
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
    switch (g_door->PostCommand(server, g_state.hwndClient, block.Get())) {
    case CDoor::CommandPost::NotInPreview:
        g_pending = Pending();
        LogEvent("DDE %s not sent: %s", command, "a preview sends no command");
        g_lastOutcome = kDdeNotSent;
        return 0;
    case CDoor::CommandPost::Posted:
        result = DdeClientWait(server);
        break;
    case CDoor::CommandPost::Failed:
        break;
    }
    // Data that answered the execute is of no use to it.
    CGlobalMemory unused(g_state.hReceivedData);
    g_state.hReceivedData = nullptr;
    LogEvent("DDE execute %s: %s", command, g_pending.answer);
    g_lastOutcome = !g_pending.answered ? kDdeUnanswered : result ? kDdeAcknowledged : kDdeRefused;
    if (g_pending.answered)
        Progress();
    else
        Stop("an execute went unanswered");
    if (!g_pending.answered && IsWindow(server) && !Contains(g_silentServers, server)) {
        // It may still be busy with it: nothing more is sent to it.
        g_silentServers.push_back(server);
        LogEvent("DDE %08lX left an execute unanswered: no further execute is sent to it",
                 reinterpret_cast<ULONG_PTR>(server));
    }
    g_pending = Pending();
    return result;
}

int DdeClientRequest(HWND server, LPCSTR item)
{
    g_state.hReceivedData = nullptr;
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
    bool posted = PostDdeRequest(server, g_state.hwndClient, itemAtom.Get()) != 0;
    if (posted) {
        // The server's answer now owns the atom.
        itemAtom.Release();
        DdeClientWait(server);
    }
    LogEvent("DDE request %s: %s", item, g_pending.answer);
    g_lastOutcome = g_state.hReceivedData ? kDdeAcknowledged : g_pending.answered ? kDdeRefused : kDdeUnanswered;
    // A server that still takes its messages may only be slow with this
    // answer: the step goes on, as long as the bound without answers allows.
    if (g_pending.answered)
        Progress();
    else if (!IsWindow(server) || IsHungAppWindow(server))
        Stop("a request went unanswered, and the Program Manager's window is gone or hung");
    else
        FallShort();
    if (posted && !g_pending.answered) {
        try {
            g_lateRequests.push_back({server, item});
        } catch (...) {
            // Unlisted, a late answer is still never taken for another item's.
        }
    }
    g_pending = Pending();
    return g_state.hReceivedData != nullptr;
}

int DdeClientWait(HWND server)
{
    g_pending.server = server;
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
            if (g_pending.answered)
                return g_pending.result;
        }
        if (gone) {
            lstrcpyA(g_pending.answer, "no reply, the server's window is gone");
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

int ProgmanSelectGroup(LPCSTR name)
{
    return ProgmanCreateGroup(name) != nullptr;
}

HWND ProgmanCreateGroup(LPCSTR name)
{
    char command[kCommandSize];
    if (!FormatCommand(command, "[CreateGroup(%s)]", name) || !OpenConversation())
        return nullptr;
    if (!DdeClientExecute(g_state.hwndServer, command) && g_lastOutcome != kDdeRefused)
        FallShort();
    return g_state.hwndServer;
}

int ProgmanDeleteItem(LPCSTR name)
{
    char command[kCommandSize];
    if (!FormatCommand(command, "[DeleteItem(%s)]", name))
        return 0;
    if (!g_state.hwndServer) {
        LogEvent("DDE %s not sent: no conversation is open", command);
        g_lastOutcome = kDdeNotSent;
        return 0;
    }
    int result = DdeClientExecute(g_state.hwndServer, command);
    if (!result && g_lastOutcome != kDdeRefused)
        FallShort();
    return result;
}

int ProgmanDeleteGroup(LPCSTR name)
{
    char command[kCommandSize];
    if (!FormatCommand(command, "[DeleteGroup(%s)]", name) || !OpenConversation())
        return 0;
    // Done only when the Program Manager says so.
    int result = DdeClientExecute(g_state.hwndServer, command);
    DdeOutcome outcome = g_lastOutcome;
    if (!result && outcome != kDdeRefused)
        FallShort();
    ProgmanEndConversation();
    g_lastOutcome = outcome;
    return result;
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
    DdeOutcome outcome = g_lastOutcome;
    ProgmanEndConversation();
    g_lastOutcome = outcome;
    return result;
}

namespace {

// An execute to the server of the open conversation.
int SendToServer(LPCSTR command)
{
    return DdeClientExecute(g_state.hwndServer, command);
}

} // namespace

int ProgmanEndConversation()
{
    if (g_state.hwndServer) {
        HWND server = g_state.hwndServer;
        g_door->EnableProgramManager(server, TRUE);
        // One that went silent is told nothing more, and a preview door tells it nothing.
        if (g_stopped || Contains(g_silentServers, server) || !g_door->ExitProgramManager(SendToServer, "[ExitProgman(1)]")) {
            // Told nothing that changes it: the conversation just ends.
            if (PostDdeTerminate(server, g_state.hwndClient))
                g_terminated.push_back(server);
            LogEvent("DDE conversation with %08lX ended with a terminate", reinterpret_cast<ULONG_PTR>(server));
        }
        g_state.hwndServer = nullptr;
        g_state.hwndInitAck = nullptr;
        AnswerQueuedTerminates();
    }
    return 1;
}
