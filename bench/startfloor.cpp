// The start-up floor for a program that does the Program Manager step on an
// empty tree: load USER32, create the client window, broadcast the
// initiate, start PROGMAN.EXE once when none answers and initiate again,
// end the conversation, remove the empty tree. Each switch stops after a
// part, so that the parts' costs are the differences of the peers:
//   startfloor --process DIR     the process and the tree alone
//   startfloor --user32 DIR      + USER32 loaded
//   startfloor --window DIR      + the client window
//   startfloor --initiate DIR    + one broadcast of the initiate
//   startfloor DIR               + PROGMAN.EXE started when none answered
// Exit 0 when the tree is gone. Built as startfloorimports, the same program
// also imports what LVUNINST.EXE imports beyond it (ADVAPI32, ntdll; USER32
// it loads itself): their loading before main is the difference of the two.
#include <windows.h>
#include <dde.h>
#ifdef LV_FLOOR_IMPORTS
#include <winternl.h>
#endif

#include <string.h>
#include <wchar.h>

namespace {

enum Part { kProcess, kUser32, kWindow, kInitiate, kAll };

typedef ATOM(WINAPI* RegisterClassFn)(const WNDCLASSW*);
typedef HWND(WINAPI* CreateWindowFn)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                                     LPVOID);
typedef LRESULT(WINAPI* SendTimeoutFn)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR);
typedef BOOL(WINAPI* PostFn)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(WINAPI* DefProcFn)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL(WINAPI* DestroyFn)(HWND);

DefProcFn g_defProc;
HWND g_server;

LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DDE_ACK && !g_server) {
        g_server = reinterpret_cast<HWND>(wParam);
        GlobalDeleteAtom(LOWORD(lParam));
        GlobalDeleteAtom(HIWORD(lParam));
        return 0;
    }
    return g_defProc(window, message, wParam, lParam);
}

HWND Initiate(HWND client, SendTimeoutFn send)
{
    ATOM application = GlobalAddAtomW(L"PROGMAN"), topic = GlobalAddAtomW(L"PROGMAN");
    DWORD_PTR ignored = 0;
    send(HWND_BROADCAST, WM_DDE_INITIATE, reinterpret_cast<WPARAM>(client), MAKELONG(application, topic),
         SMTO_ABORTIFHUNG, 5000, &ignored);
    GlobalDeleteAtom(application);
    GlobalDeleteAtom(topic);
    return g_server;
}

bool StartProgramManager()
{
    wchar_t path[MAX_PATH];
    UINT length = GetSystemDirectoryW(path, MAX_PATH - 16);
    if (length == 0 || length >= MAX_PATH - 16)
        return false;
    wcscat(path, L"\\PROGMAN.EXE");
    wchar_t commandLine[MAX_PATH + 2] = L"\"";
    wcscat(commandLine, path);
    wcscat(commandLine, L"\"");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(path, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return false;
    typedef DWORD(WINAPI * WaitIdleFn)(HANDLE, DWORD);
    WaitIdleFn waitIdle = reinterpret_cast<WaitIdleFn>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "WaitForInputIdle"));
    if (waitIdle)
        waitIdle(started.hProcess, 5000);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

#ifdef LV_FLOOR_IMPORTS
// One function of each: the linker keeps the import, the loader maps the DLL.
void* volatile g_imports[] = {reinterpret_cast<void*>(&RegOpenKeyExW),
                              reinterpret_cast<void*>(&RtlNtStatusToDosError)};
#endif

} // namespace

int main(int argc, char** argv)
{
    Part last = kAll;
    const struct
    {
        const char* name;
        Part part;
    } switches[] = {{"--process", kProcess}, {"--user32", kUser32}, {"--window", kWindow}, {"--initiate", kInitiate}};
    for (const auto& s : switches)
        if (argc == 3 && strcmp(argv[1], s.name) == 0)
            last = s.part;
    if (argc != 2 && !(argc == 3 && last != kAll))
        return 2;
    const char* tree = argv[argc - 1];

    if (last >= kUser32) {
        // Loaded at run time, as the part to measure: a program that imports
        // it pays the same before main.
        HMODULE user32 = LoadLibraryW(L"user32.dll");
        if (!user32)
            return 1;
        if (last >= kWindow) {
            g_defProc = reinterpret_cast<DefProcFn>(GetProcAddress(user32, "DefWindowProcW"));
            auto registerClass = reinterpret_cast<RegisterClassFn>(GetProcAddress(user32, "RegisterClassW"));
            auto createWindow = reinterpret_cast<CreateWindowFn>(GetProcAddress(user32, "CreateWindowExW"));
            auto destroy = reinterpret_cast<DestroyFn>(GetProcAddress(user32, "DestroyWindow"));
            WNDCLASSW windowClass = {};
            windowClass.lpfnWndProc = ClientProc;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"StartFloorClient";
            if (!registerClass(&windowClass))
                return 1;
            HWND client = createWindow(0, windowClass.lpszClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                                       windowClass.hInstance, nullptr);
            if (!client)
                return 1;
            if (last >= kInitiate) {
                auto send = reinterpret_cast<SendTimeoutFn>(GetProcAddress(user32, "SendMessageTimeoutW"));
                auto post = reinterpret_cast<PostFn>(GetProcAddress(user32, "PostMessageW"));
                HWND server = Initiate(client, send);
                if (!server && last >= kAll && StartProgramManager())
                    server = Initiate(client, send);
                if (server)
                    post(server, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(client), 0);
            }
            destroy(client);
        }
    }
    return RemoveDirectoryA(tree) ? 0 : 1;
}
