#include "ProgmanSupport.h"

#include <gtest/gtest.h>

#include <dde.h>


namespace lvtest {

namespace {

const char kOverrides[] = "Software\\Wine\\DllOverrides";
const char kOverrideName[] = "progman.exe";

// Accepts both LF and CRLF endings and keeps blank lines, but a final newline adds no empty line:
// "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

void EndProcess(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process)
        return;
    // A process that has already exited is left alone. Termination is asynchronous, so the second
    // wait lets the process really go before the caller touches its files.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
}

} // namespace

std::vector<DWORD> StartedPids(const std::vector<std::string>& log)
{
    std::vector<DWORD> pids;
    // The number starts at offset 10, the length of "START pid=", and strtoul stops at the first
    // character that is not a digit.
    for (const std::string& line : LinesStartingWith(log, "START pid="))
        pids.push_back(strtoul(line.c_str() + 10, nullptr, 10));
    return pids;
}

bool ProcessRunning(DWORD pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::string ShortPath(const std::string& path)
{
    char text[MAX_PATH] = "";
    GetShortPathNameA(path.c_str(), text, MAX_PATH);
    return text;
}

std::string PmItem(const std::string& name, const std::string& command)
{
    // The directory is the part before the last backslash: "C:\LVX\lvx.exe" gives "C:\LVX", and a
    // command without a backslash gives an empty one.
    std::string dir = command.substr(0, command.rfind('\\') == std::string::npos ? 0 : command.rfind('\\'));
    return Quoted(name) + "," + Quoted(command) + "," + dir + "," + command + ",16,16,0,0,0";
}

void WritePmState(const std::string& path, const std::vector<PmGroup>& groups)
{
    std::string text;
    for (const PmGroup& group : groups) {
        text += "[" + group.name + "]\r\n";
        for (const std::string& item : group.items)
            text += item + "\r\n";
    }
    WriteTextFile(path, text);
}

std::vector<PmGroup> ReadPmState(const std::string& path)
{
    std::vector<PmGroup> groups;
    if (!FileExists(path))
        return groups;
    for (const std::string& line : SplitLines(ReadTextFile(path))) {
        if (line.empty())
            continue;
        // A bracketed line opens a group and the lines after it become its items; item lines ahead
        // of the first group are dropped. The blank-line check above keeps front and back valid.
        if (line.front() == '[' && line.back() == ']')
            groups.push_back({line.substr(1, line.size() - 2), {}});
        else if (!groups.empty())
            groups.back().items.push_back(line);
    }
    return groups;
}

// The result points into the caller's vector, so that vector must outlive it and stay unchanged;
// do not pass a temporary and keep the pointer.
const PmGroup* FindPmGroup(const std::vector<PmGroup>& groups, const std::string& name)
{
    for (const PmGroup& group : groups)
        if (group.name == name)
            return &group;
    return nullptr;
}

std::vector<std::string> ReadLogLines(const std::string& path)
{
    if (!FileExists(path))
        return std::vector<std::string>();
    std::string text = ReadTextFile(path);
    // The uninstaller's log begins with the UTF-8 mark when it made the file.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return SplitLines(text);
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line);
    return found;
}

HWND PmWindowFromLog(const std::vector<std::string>& log)
{
    std::vector<std::string> starts = LinesStartingWith(log, "START pid=");
    if (starts.empty())
        return nullptr;
    // The last START line wins, so after a restart the newest window is returned. The handle is
    // read as hexadecimal after the 7 characters of "window=".
    size_t at = starts.back().find("window=");
    return at == std::string::npos ? nullptr
                                   : reinterpret_cast<HWND>(strtoul(starts.back().c_str() + at + 7, nullptr, 16));
}

PmServer::PmServer(const std::vector<PmGroup>& groups, const std::string& mode, const std::string& extraArgs)
    : m_dir("pm"), m_state(m_dir / "pm.state"), m_log(m_dir / "pm.log"), m_process(nullptr), m_window(nullptr)
{
    WritePmState(m_state, groups);
    m_process = new Process(ToolPath("pmserver"), "--state " + Quoted(m_state) + " --log " + Quoted(m_log) +
                                                      " --mode " + mode + " " + extraArgs);
    // Polls the log up to 200 times, 50 ms apart, so about 10 seconds at most, and gives up at
    // once if the process never started.
    for (int i = 0; i < 200 && !m_window && m_process->Started(); ++i) {
        m_window = PmWindowFromLog(Log());
        if (!m_window)
            Sleep(50);
    }
    EXPECT_TRUE(m_window) << "the test Program Manager did not start";
    if (m_process->Started())
        WaitForInputIdle(m_process->Handle(), 10000);
}

PmServer::~PmServer()
{
    delete m_process;
}

PlantedProgman::PlantedProgman(const std::vector<PmGroup>& groups, const std::string& mode, bool exitOnExitProgman)
    : m_dir("pmplant"), m_state(m_dir / "pm.state"), m_log(m_dir / "pm.log"), m_backup(m_dir / "PROGMAN.orig"),
      m_hadOverride(false)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    m_target = std::string(system) + "\\PROGMAN.EXE";
    WritePmState(m_state, groups);
    // The backup has to come before the planting, which overwrites the same file; the destructor
    // copies this backup back.
    EXPECT_TRUE(CopyFileA(m_target.c_str(), m_backup.c_str(), FALSE)) << "backing up " << m_target;
    EXPECT_TRUE(CopyFileA(ToolPath("pmserver").c_str(), m_target.c_str(), FALSE)) << "planting " << m_target;

    char value[64] = "";
    DWORD size = sizeof value;
    // Remembers whether the override existed at all, since an empty value and a missing one are
    // restored differently.
    m_hadOverride = RegGetValueA(HKEY_CURRENT_USER, kOverrides, kOverrideName, RRF_RT_REG_SZ, nullptr, value,
                                 &size) == ERROR_SUCCESS;
    m_override = value;
    // Wine would otherwise prefer its builtin progman.exe; "native" makes it load the planted
    // file.
    SetRegString(HKEY_CURRENT_USER, kOverrides, kOverrideName, "native");

    SetEnvironmentVariableA("LV_PMSERVER_STATE", m_state.c_str());
    SetEnvironmentVariableA("LV_PMSERVER_LOG", m_log.c_str());
    SetEnvironmentVariableA("LV_PMSERVER_MODE", mode.c_str());
    // A null value removes the variable rather than setting it to an empty string.
    SetEnvironmentVariableA("LV_PMSERVER_EXIT", exitOnExitProgman ? "1" : nullptr);
}

PlantedProgman::~PlantedProgman()
{
    // The servers go first, because an executable cannot be overwritten while it runs, and the
    // copy below has to replace it. The log is still there to name them, as the scratch folder
    // member outlives this body.
    for (DWORD pid : StartedPids(Log()))
        EndProcess(pid);
    for (const char* name : {"LV_PMSERVER_STATE", "LV_PMSERVER_LOG", "LV_PMSERVER_MODE", "LV_PMSERVER_EXIT"})
        SetEnvironmentVariableA(name, nullptr);
    if (m_hadOverride) {
        SetRegString(HKEY_CURRENT_USER, kOverrides, kOverrideName, m_override);
    } else {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kOverrides, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, kOverrideName);
            RegCloseKey(key);
        }
    }
    EXPECT_TRUE(CopyFileA(m_backup.c_str(), m_target.c_str(), FALSE)) << "restoring " << m_target;
}

} // namespace lvtest

namespace lvtest {

// The ready event resets itself, so it releases the constructor once per created window. The thaw
// event is manual-reset: one SetEvent frees every frozen thread and keeps later initiates from
// waiting.
SlowWindows::SlowWindows(int count, DWORD delay, bool answer)
    : m_delay(delay), m_answer(answer), m_initiates(0), m_terminates(0),
      m_ready(CreateEventA(nullptr, FALSE, FALSE, nullptr)), m_thaw(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_created(nullptr)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "LvSlowWindow";
    RegisterClassA(&windowClass);
    // One at a time, so that each is on top of the one before.
    for (int i = 0; i < count; ++i) {
        DWORD id = 0;
        HANDLE thread = CreateThread(nullptr, 0, Thread, this, 0, &id);
        if (!thread)
            break;
        // The thread stores its window in m_created before it signals. Waiting here before
        // starting the next thread lets a single slot serve them one after another.
        WaitForSingleObject(m_ready, 10000);
        m_threads.push_back(thread);
        m_threadIds.push_back(id);
        m_windows.push_back(m_created);
    }
    EXPECT_EQ(static_cast<size_t>(count), m_windows.size()) << "slow windows created";
}

SlowWindows::~SlowWindows()
{
    // Thawing first lets a thread stuck in an initiate return to its message loop, where it can
    // then see the WM_QUIT posted below.
    SetEvent(m_thaw);
    for (DWORD id : m_threadIds)
        PostThreadMessageA(id, WM_QUIT, 0, 0);
    for (HANDLE thread : m_threads) {
        // A thread still in its delay quits after it.
        WaitForSingleObject(thread, m_delay + 10000);
        CloseHandle(thread);
    }
    // The threads wait on and signal these events, so they are closed only after the waits for the
    // threads.
    CloseHandle(m_ready);
    CloseHandle(m_thaw);
}

DWORD WINAPI SlowWindows::Thread(void* self)
{
    SlowWindows* windows = static_cast<SlowWindows*>(self);
    HWND window = CreateWindowExA(0, "LvSlowWindow", "slow", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), self);
    windows->m_created = window;
    SetEvent(windows->m_ready);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    // A window can be destroyed only by the thread that created it, so this is done here and not
    // in the destructor.
    DestroyWindow(window);
    return 0;
}

LRESULT CALLBACK SlowWindows::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Ties the window to its object at creation. Messages that arrive before this one find a null
    // self and fall through to the default handling.
    if (message == WM_NCCREATE)
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    SlowWindows* self = reinterpret_cast<SlowWindows*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    HWND client = reinterpret_cast<HWND>(wParam);
    // The wParam of an initiate is the client's window; the comparison makes a window ignore an
    // initiate of its own.
    if (self && message == WM_DDE_INITIATE && client != window) {
        InterlockedIncrement(&self->m_initiates);
        // Blocks the window's thread without pumping messages, for the full delay or until the
        // destructor sets the thaw event.
        WaitForSingleObject(self->m_thaw, self->m_delay);
        DWORD_PTR ignored = 0;
        // DDE expects the answer to an initiate to be sent, not posted, with the application atom
        // in the low word and the topic atom in the high word. The timeout bounds the wait for a
        // client that does not respond.
        if (self->m_answer)
            SendMessageTimeoutA(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(window),
                                MAKELPARAM(GlobalAddAtomA("PROGMAN"), GlobalAddAtomA("PROGMAN")), SMTO_NORMAL,
                                10000, &ignored);
        return 0;
    }
    if (self && message == WM_DDE_TERMINATE) {
        InterlockedIncrement(&self->m_terminates);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace lvtest
