/*
 * Builds the DDE messages as ANSI window messages, with the client's own window in wParam so that
 * the receiver knows whom to answer.
 */
#include "DdeMessages.h"

#include <dde.h>

BOOL PostDdeTerminate(HWND to, HWND from)
{
    return PostMessageA(to, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(from), 0);
}

BOOL PostDdeRequest(HWND to, HWND from, ATOM item)
{
    // CF_TEXT fills the low word, the atom the high.
    return PostMessageA(to, WM_DDE_REQUEST, reinterpret_cast<WPARAM>(from), MAKELONG(CF_TEXT, item));
}

void SendDdeInitiate(HWND to, HWND from, ATOM application, ATOM topic, UINT timeout)
{
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(to, WM_DDE_INITIATE, reinterpret_cast<WPARAM>(from), MAKELONG(application, topic),
                        SMTO_ABORTIFHUNG, timeout, &ignored);
}
