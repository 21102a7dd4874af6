// A client for the Program Manager's DDE server on raw window messages.
// One conversation at a time, held in module state; one thread.
#pragma once

#include "../framework/afx.h"

// ---- Transport --------------------------------------------------------------

HWND DdeClientCreate(HINSTANCE instance);
// Also ends a Program Manager that the client started and that never answered.
BOOL DdeClientDestroy();
LRESULT CALLBACK DdeClientWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Initiates; when nobody answers, starts the Program Manager once (by its
// full path, unless one it started still runs unanswering) and initiates again.
HWND DdeClientConnect(LPCSTR application, LPCSTR topic);
// Asks every top-level window, all within one reply bound; the last to answer wins.
HWND DdeClientInitiate(ATOM application, ATOM topic);
int DdeClientAnswerTerminate(HWND partner);
// 1 when the server accepted the command (or answered it with data).
int DdeClientExecute(HWND server, LPCSTR command);
// 1 when a data block arrived; it is then held in the module state.
int DdeClientRequest(HWND server, LPCSTR item);
// Waits for the server's answer to what is outstanding; 0 when none comes in
// time or the server's window goes. A terminate never ends it.
int DdeClientWait(HWND server);

// How long a wait, a whole initiate broadcast and a started Program
// Manager's start-up may last; returns the previous bound.
DWORD DdeClientSetReplyTimeout(DWORD milliseconds);

struct DdeClientModuleState
{
    char szProgman[8];
    HWND hwndClient;
    HWND hwndInitAck;
    int fInitiating;
    int fLastAck;
    HWND hwndServer;
    HGLOBAL hReceivedData;
};
const DdeClientModuleState& DdeClientGetState();

// ---- Program Manager commands ----------------------------------------------

// Makes the group current and leaves the conversation open; null on failure.
HWND ProgmanCreateGroup(LPCSTR name);
// The same as a flag: 1 when the group is current.
int ProgmanSelectGroup(LPCSTR name);
// Deletes an item of the current group; needs the conversation ProgmanCreateGroup opened.
int ProgmanDeleteItem(LPCSTR name);
int ProgmanDeleteGroup(LPCSTR name);
// The text of an item ("GROUPS" when item is null); 1 when text arrived.
int ProgmanRequest(CString& text, LPCSTR item);
int ProgmanEndConversation();
