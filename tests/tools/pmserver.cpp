// A Program Manager DDE server for the tests and the demo: answers
// "PROGMAN"/"PROGMAN", executes CreateGroup, ShowGroup, AddItem, DeleteItem, DeleteGroup
// and ExitProgman, answers requests for "GROUPS" and for a group's contents
// in the Program Manager's text format, keeps its groups in a state file and
// logs every message it receives.
//
// Options (each falls back to an environment variable, so that a copy
// started on demand, with no arguments, is configured by its starter):
//   --state FILE   LV_PMSERVER_STATE   groups and items (default pmserver.state beside the program)
//   --log FILE     LV_PMSERVER_LOG     one line per message (default pmserver.log beside the program)
//   --mode MODE    LV_PMSERVER_MODE    normal | silent (answers the initiate only) | deaf (answers
//                                      nothing) | reject (refuses every request) | extra-ack (a
//                                      positive acknowledgement after the data of a request, as
//                                      Wine's desktop sends) | data-for-execute (data instead of an
//                                      acknowledgement for an execute) | terminate (after acknowledging
//                                      ExitProgman, ends the conversation with a terminate and stays) |
//                                      groups-only (lists the groups, refuses a group's contents, as
//                                      Wine's desktop does) | refuse-delete (DeleteGroup and DeleteItem
//                                      refused, nothing deleted) | ignore-delete (DeleteGroup and
//                                      DeleteItem never answered, nothing deleted) | ignore-execute
//                                      (answers requests, never acknowledges an execute) | late-reply
//                                      (the first request for a group's contents is answered only
//                                      with the next request, just before that one's answer: after
//                                      the client's wait for it has ended)
//   --delay MS     LV_PMSERVER_DELAY   takes MS milliseconds over every execute and request before
//                                      it answers (a healthy but slow Program Manager)
//   --exit         LV_PMSERVER_EXIT=1  ExitProgman ends the server, as a Program Manager that is
//                                      not the shell does
//   --parent PID                       ends the server when that process ends (the demo's)
//   --bottom                           moves the window to the bottom of the z-order, so that it
//                                      answers a broadcast initiate after every other window
//
// State file: a line "[Group name]" opens a group; every further non-empty line is one item line
// exactly as a contents request returns it: "Name","Command line",Directory,Icon,X,Y,Index,Key,Min
// The file is read before and written after every command, so a test may rewrite it at any time.
#include "ProgmanSupport.h"

#include <windows.h>
#include <dde.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

typedef lvtest::PmGroup Group;

struct Config
{
    std::string statePath, logPath, mode = "normal";
    bool exitOnExit = false;
    bool bottom = false;
    DWORD parent = 0;
    DWORD delay = 0;
} g_config;

HWND g_window;
std::map<HWND, std::string> g_currentGroup;     // per conversation

// late-reply: the answer held back, posted with the next request.
struct HeldReply
{
    bool held = false, done = false;
    std::string text, name;
    ATOM item = 0;
} g_held;

std::string Lower(std::string text)
{
    CharLowerBuffA(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

bool SameName(const std::string& a, const std::string& b)
{
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

std::string Hex(const void* value)
{
    char text[16];
    wsprintfA(text, "%08lX", reinterpret_cast<ULONG_PTR>(value));
    return text;
}

void Log(const std::string& line)
{
    HANDLE file = CreateFileA(g_config.logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::vector<Group> LoadGroups()
{
    return lvtest::ReadPmState(g_config.statePath);
}

void SaveGroups(const std::vector<Group>& groups)
{
    lvtest::WritePmState(g_config.statePath, groups);
}

Group* FindGroup(std::vector<Group>& groups, const std::string& name)
{
    for (Group& group : groups)
        if (SameName(group.name, name))
            return &group;
    return nullptr;
}

// An item's name: its first field, without the quotes.
std::string ItemName(const std::string& line)
{
    if (!line.empty() && line[0] == '"') {
        size_t close = line.find('"', 1);
        return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    return line.substr(0, line.find(','));
}

// The group's own line: quoted name, group file, item count.
std::string GroupLine(const Group& group)
{
    std::string file;
    for (char c : group.name)
        if (IsCharAlphaNumericA(c) && file.size() < 8)
            file += c;
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    return "\"" + group.name + "\"," + windows + "\\" + file + ".GRP," + std::to_string(group.items.size());
}

// ---- Execute ---------------------------------------------------------------

std::vector<std::string> SplitArguments(const std::string& text)
{
    std::vector<std::string> args;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string arg = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"')
            arg = arg.substr(1, arg.size() - 2);
        args.push_back(arg);
        if (comma == std::string::npos)
            return args;
        start = comma + 1;
    }
}

bool RunCommand(HWND client, const std::string& name, const std::vector<std::string>& args, bool& exitNow)
{
    std::vector<Group> groups = LoadGroups();
    std::string command = Lower(name);
    const std::string first = args.empty() ? "" : args[0];
    if (command == "creategroup" && !first.empty()) {
        if (!FindGroup(groups, first)) {
            groups.push_back({first, {}});
            SaveGroups(groups);
        }
        g_currentGroup[client] = first;
        return true;
    }
    if (command == "showgroup" && FindGroup(groups, first)) {
        g_currentGroup[client] = first;
        return true;
    }
    if (command == "deletegroup") {
        for (size_t i = 0; i < groups.size(); ++i) {
            if (SameName(groups[i].name, first)) {
                groups.erase(groups.begin() + i);
                SaveGroups(groups);
                return true;
            }
        }
        return false;
    }
    if (command == "deleteitem") {
        Group* group = FindGroup(groups, g_currentGroup[client]);
        if (!group)
            return false;
        for (size_t i = 0; i < group->items.size(); ++i) {
            if (SameName(ItemName(group->items[i]), first)) {
                group->items.erase(group->items.begin() + i);
                SaveGroups(groups);
                return true;
            }
        }
        return false;
    }
    if (command == "additem") {
        Group* group = FindGroup(groups, g_currentGroup[client]);
        if (!group || first.empty())
            return false;
        // Kept as the group's listing gives an item: "name","command",dir,icon,x,y,index,key,min
        auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
        const std::string name = arg(1).empty() ? first : arg(1);
        group->items.push_back("\"" + name + "\",\"" + first + "\"," + arg(6) + "," + arg(2) + "," + arg(4) + "," +
                               arg(5) + "," + arg(3) + "," + arg(7) + "," + arg(8));
        SaveGroups(groups);
        return true;
    }
    if (command == "exitprogman") {
        exitNow = g_config.exitOnExit;
        return true;
    }
    return false;
}

// Runs every [Command(arguments)] of the text; true when all succeeded.
bool RunCommands(HWND client, const std::string& text, bool& exitNow)
{
    bool ok = true;
    size_t open = text.find('[');
    if (open == std::string::npos)
        return false;
    while (open != std::string::npos) {
        size_t close = text.find(']', open);
        if (close == std::string::npos)
            return false;
        std::string one = text.substr(open + 1, close - open - 1);
        size_t paren = one.find('(');
        std::string name = one.substr(0, paren);
        std::vector<std::string> args;
        if (paren != std::string::npos) {
            size_t end = one.rfind(')');
            if (end == std::string::npos || end < paren)
                return false;
            args = SplitArguments(one.substr(paren + 1, end - paren - 1));
        }
        ok = RunCommand(client, name, args, exitNow) && ok;
        open = text.find('[', close);
    }
    return ok;
}

void PostData(HWND client, const std::string& text, ATOM item)
{
    HGLOBAL block = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, sizeof(DDEDATA) + text.size() + 1);
    DDEDATA* data = static_cast<DDEDATA*>(GlobalLock(block));
    data->fResponse = 1;
    data->fRelease = 1;
    data->fAckReq = 0;
    data->cfFormat = CF_TEXT;
    CopyMemory(data->Value, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    PostMessageA(client, WM_DDE_DATA, reinterpret_cast<WPARAM>(g_window),
                 PackDDElParam(WM_DDE_DATA, reinterpret_cast<UINT_PTR>(block), item));
}

void OnExecute(HWND client, HGLOBAL commands)
{
    std::string text;
    if (const char* locked = static_cast<const char*>(GlobalLock(commands))) {
        text = locked;
        GlobalUnlock(commands);
    }
    std::string line = "EXECUTE " + text + " from " + Hex(client);
    Sleep(g_config.delay);
    const std::string lower = Lower(text);
    const bool deletes = lower.compare(0, 13, "[deletegroup(") == 0 || lower.compare(0, 12, "[deleteitem(") == 0;
    if (g_config.mode == "silent" || g_config.mode == "ignore-execute" ||
        (g_config.mode == "ignore-delete" && deletes)) {
        Log(line + ": no reply");
        return;
    }
    if (g_config.mode == "refuse-delete" && deletes) {
        Log(line + ": ack 0000");
        PostMessageA(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(g_window),
                     PackDDElParam(WM_DDE_ACK, 0, reinterpret_cast<UINT_PTR>(commands)));
        return;
    }
    bool exitNow = false;
    bool ok = RunCommands(client, text, exitNow);
    if (g_config.mode == "data-for-execute") {
        Log(line + ": data");
        PostData(client, ok ? "ok" : "failed", GlobalAddAtomA("EXECUTE"));
    } else {
        Log(line + (ok ? ": ack 8000" : ": ack 0000"));
        PostMessageA(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(g_window),
                     PackDDElParam(WM_DDE_ACK, ok ? 0x8000 : 0, reinterpret_cast<UINT_PTR>(commands)));
    }
    if (g_config.mode == "terminate" && Lower(text) == "[exitprogman(1)]") {
        Log("TERMINATE to " + Hex(client));
        PostMessageA(client, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(g_window), 0);
    }
    if (exitNow) {
        Log("EXIT");
        PostMessageA(client, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(g_window), 0);
        PostQuitMessage(0);
    }
}

// ---- Request ---------------------------------------------------------------

// The text that answers a request, or false for an item there is none for.
bool RequestText(const std::string& item, std::string& text)
{
    std::vector<Group> groups = LoadGroups();
    if (SameName(item, "GROUPS")) {
        for (const Group& group : groups)
            text += group.name + "\r\n";
        return true;
    }
    Group* group = FindGroup(groups, item);
    if (!group)
        return false;
    text = GroupLine(*group) + "\r\n";
    for (const std::string& line : group->items)
        text += line + "\r\n";
    return true;
}

void OnRequest(HWND client, UINT format, ATOM item)
{
    char name[256] = "";
    GlobalGetAtomNameA(item, name, sizeof name);
    std::string line = std::string("REQUEST ") + name + " from " + Hex(client);
    Sleep(g_config.delay);
    if (g_config.mode == "silent") {
        Log(line + ": no reply");
        return;
    }
    if (g_held.held) {
        Log("LATE data " + std::to_string(g_held.text.size()) + " for " + g_held.name + " to " + Hex(client));
        PostData(client, g_held.text, g_held.item);
        g_held.held = false;
    }
    std::string text;
    bool refused = g_config.mode == "reject" || (g_config.mode == "groups-only" && !SameName(name, "GROUPS"));
    if (refused || format != CF_TEXT || !RequestText(name, text)) {
        Log(line + ": ack 0000");
        PostMessageA(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(g_window), PackDDElParam(WM_DDE_ACK, 0, item));
        return;
    }
    if (g_config.mode == "late-reply" && !g_held.done && !SameName(name, "GROUPS")) {
        g_held.held = g_held.done = true;
        g_held.text = text;
        g_held.name = name;
        g_held.item = item;
        Log(line + ": held");
        return;
    }
    Log(line + ": data " + std::to_string(text.size()));
    PostData(client, text, item);
    if (g_config.mode == "extra-ack")
        PostMessageA(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(g_window),
                     PackDDElParam(WM_DDE_ACK, 0x8000, GlobalAddAtomA(name)));
}

// ---- Window ----------------------------------------------------------------

bool IsProgman(ATOM atom)
{
    char name[64] = "";
    return atom == 0 || (GlobalGetAtomNameA(atom, name, sizeof name) && SameName(name, "PROGMAN"));
}

LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND client = reinterpret_cast<HWND>(wParam);
    switch (message) {
    case WM_DDE_INITIATE:
        if (client == window)
            return 0;
        if (g_config.mode == "deaf" || !IsProgman(LOWORD(lParam)) || !IsProgman(HIWORD(lParam))) {
            Log("INITIATE from " + Hex(client) + ": ignored");
            return 0;
        }
        Log("INITIATE PROGMAN|PROGMAN from " + Hex(client) + ": ack " + Hex(window));
        SendMessageA(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(window),
                     MAKELPARAM(GlobalAddAtomA("PROGMAN"), GlobalAddAtomA("PROGMAN")));
        return 0;
    case WM_DDE_EXECUTE:
        OnExecute(client, reinterpret_cast<HGLOBAL>(lParam));
        return 0;
    case WM_DDE_REQUEST:
        OnRequest(client, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_DDE_TERMINATE:
        Log("TERMINATE from " + Hex(client));
        g_currentGroup.erase(client);
        PostMessageA(client, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window), 0);
        return 0;
    case WM_DDE_ACK:
        Log("ACK from " + Hex(client));
        return 0;
    case WM_ENABLE:
        // A client that disables the Program Manager's window changes it.
        Log(std::string("ENABLE ") + (wParam ? "1" : "0"));
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return HandleMessage(window, message, wParam, lParam);
    } catch (const std::exception& e) {
        Log(std::string("FAILED ") + e.what());
        return 0;
    }
}

std::string Env(const char* name)
{
    char value[MAX_PATH * 2] = "";
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length && length < sizeof value ? value : "";
}

std::string BesideProgram(const char* name)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, length);
    return dir.substr(0, dir.rfind('\\') + 1) + name;
}

// Blank-separated words; double quotes group blanks into a word.
std::vector<std::string> Arguments(const char* commandLine)
{
    std::vector<std::string> args;
    std::string word;
    bool quoted = false, inWord = false;
    for (const char* p = commandLine; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            inWord = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (inWord)
                args.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += *p;
            inWord = true;
        }
    }
    if (inWord)
        args.push_back(word);
    return args;
}

void Configure()
{
    g_config.statePath = Env("LV_PMSERVER_STATE");
    g_config.logPath = Env("LV_PMSERVER_LOG");
    if (!Env("LV_PMSERVER_MODE").empty())
        g_config.mode = Env("LV_PMSERVER_MODE");
    g_config.exitOnExit = Env("LV_PMSERVER_EXIT") == "1";
    g_config.delay = strtoul(Env("LV_PMSERVER_DELAY").c_str(), nullptr, 10);
    std::vector<std::string> args = Arguments(GetCommandLineA());
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        bool hasValue = i + 1 < args.size();
        if (arg == "--state" && hasValue)
            g_config.statePath = args[++i];
        else if (arg == "--log" && hasValue)
            g_config.logPath = args[++i];
        else if (arg == "--mode" && hasValue)
            g_config.mode = args[++i];
        else if (arg == "--delay" && hasValue)
            g_config.delay = strtoul(args[++i].c_str(), nullptr, 10);
        else if (arg == "--exit")
            g_config.exitOnExit = true;
        else if (arg == "--bottom")
            g_config.bottom = true;
        else if (arg == "--parent" && hasValue)
            g_config.parent = strtoul(args[++i].c_str(), nullptr, 10);
    }
    if (g_config.statePath.empty())
        g_config.statePath = BesideProgram("pmserver.state");
    if (g_config.logPath.empty())
        g_config.logPath = BesideProgram("pmserver.log");
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    Configure();
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WndProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "LvPmServer";
    RegisterClassA(&windowClass);
    g_window = CreateWindowExA(0, "LvPmServer", "Program Manager", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                               nullptr, instance, nullptr);
    if (!g_window)
        return 1;
    if (g_config.bottom)
        SetWindowPos(g_window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Log("START pid=" + std::to_string(GetCurrentProcessId()) + " window=" + Hex(g_window) + " mode=" +
        g_config.mode);
    HANDLE parent = g_config.parent ? OpenProcess(SYNCHRONIZE, FALSE, g_config.parent) : nullptr;
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return 0;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Waits for the next message, or for the end of the parent when one is watched.
        if (MsgWaitForMultipleObjects(parent ? 1 : 0, &parent, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 &&
            parent) {
            Log("EXIT parent ended");
            return 0;
        }
    }
}
