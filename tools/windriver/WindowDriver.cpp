/*
 * Looks up dialogs by walking the top-level windows with EnumWindows, whose callbacks take their
 * criteria and hand back results through a struct on the caller's stack. Both searches share one
 * test of owner and class. Reading text waits for the target's answer, while pressing a button
 * does not.
 */
#include "WindowDriver.h"

namespace windriver {

namespace {

bool IsDialogOf(HWND hwnd, DWORD pid, bool visibleOnly)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    // A longer class name is cut to 15 characters, which still cannot equal "#32770".
    char className[16] = "";
    GetClassNameA(hwnd, className, sizeof className);
    return owner == pid && lstrcmpA(className, "#32770") == 0 && (!visibleOnly || IsWindowVisible(hwnd));
}

struct Collection
{
    DWORD pid;
    bool visibleOnly;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND hwnd, LPARAM param)
{
    Collection* collection = reinterpret_cast<Collection*>(param);
    if (IsDialogOf(hwnd, collection->pid, collection->visibleOnly))
        collection->found.push_back(hwnd);
    return TRUE;
}

struct Search
{
    DWORD pid;
    const char* caption;
    int control;
    HWND found;
};

BOOL CALLBACK Match(HWND hwnd, LPARAM param)
{
    Search* search = reinterpret_cast<Search*>(param);
    if (!IsDialogOf(hwnd, search->pid, true))
        return TRUE;
    // Another process's caption comes from the system, not from the window.
    char caption[128] = "";
    GetWindowTextA(hwnd, caption, sizeof caption);
    if (lstrcmpA(caption, search->caption) != 0 || (search->control && !GetDlgItem(hwnd, search->control)))
        return TRUE;
    search->found = hwnd;
    // Stops the enumeration at the first match, so later duplicates are never looked at.
    return FALSE;
}

} // namespace

std::string WindowText(HWND hwnd, DWORD timeoutMs)
{
    char text[4096] = "";
    DWORD_PTR got = 0;
    // On a timeout the buffer stays empty, so the caller gets "", the same as for a window without
    // text.
    SendMessageTimeoutA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        timeoutMs, &got);
    text[sizeof text - 1] = '\0';
    return text;
}

std::vector<HWND> FindDialogs(DWORD pid, bool visibleOnly)
{
    Collection collection{pid, visibleOnly, {}};
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&collection));
    return collection.found;
}

HWND FindDialog(DWORD pid, const char* caption, int control)
{
    Search search{pid, caption, control, nullptr};
    EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void PressButton(HWND dialog, int id)
{
    // Posting returns before the dialog reacts, so callers must wait for the effect themselves.
    // BN_CLICKED is 0, so id 1 gives a wParam of 1.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

} // namespace windriver
