// How the bench's drivers find the uninstaller's windows from outside: by
// process, class, caption and a control, never by a message to the window,
// so a program that is busy cannot hold the search up.
#pragma once

#include <windows.h>

namespace bench {

struct DialogSearch
{
    DWORD pid;
    const char* caption;
    int control;        // a control the window must have, 0 for any
    HWND found;
};

inline BOOL CALLBACK MatchDialog(HWND hwnd, LPARAM param)
{
    DialogSearch* search = reinterpret_cast<DialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != search->pid || !IsWindowVisible(hwnd))
        return TRUE;
    char caption[128] = "", className[16] = "";
    GetClassNameA(hwnd, className, sizeof className);
    GetWindowTextA(hwnd, caption, sizeof caption);
    if (lstrcmpA(className, "#32770") != 0 || lstrcmpA(caption, search->caption) != 0 ||
        (search->control && !GetDlgItem(hwnd, search->control)))
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

// The process's visible dialog with that caption (and control), or null.
inline HWND FindDialog(DWORD pid, const char* caption, int control)
{
    DialogSearch search = {pid, caption, control, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace bench
