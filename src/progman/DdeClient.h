// A client for the Program Manager's DDE server on raw window messages.
// One conversation at a time, held in module state; one thread.
#pragma once

#include "../framework/afx.h"

// ---- Transport --------------------------------------------------------------

class CDoor;

// Every command that changes the Program Manager, and starting it, goes
// through door (a preview door: requests only, nothing started, disabled or
// told to exit); until DdeClientDestroy.
HWND DdeClientCreate(HINSTANCE instance, CDoor& door);
// Also ends a Program Manager that the client started and that never answered.
BOOL DdeClientDestroy();
LRESULT CALLBACK DdeClientWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Initiates; when nobody answers and every window was asked, starts the
// Program Manager once through the door (by its full path, unless one it
// started still runs unanswering) and initiates again.
HWND DdeClientConnect(LPCSTR application, LPCSTR topic);
// Asks every top-level window, all within one reply bound and each for at
// most half a second; the last to answer wins.
HWND DdeClientInitiate(ATOM application, ATOM topic);
int DdeClientAnswerTerminate(HWND partner);
// 1 when the server accepted the command (or answered it with data). The
// door posts it.
int DdeClientExecute(HWND server, LPCSTR command);
// 1 when a data block arrived; it is then held in the module state.
int DdeClientRequest(HWND server, LPCSTR item);
// Waits for the server's answer to what is outstanding; 0 when none comes in
// time or the server's window goes. A terminate never ends it. A server that
// leaves an execute unanswered is sent no further execute in this step.
int DdeClientWait(HWND server);

// How long a wait, a whole initiate broadcast and a started Program
// Manager's start-up may last (twice the platform's hung-window threshold
// unless set); returns the previous bound.
DWORD DdeClientSetReplyTimeout(DWORD milliseconds);
// How long the step may go without an answer, counted from DdeClientCreate
// or the last answer: no wait goes beyond it and nothing is sent after it;
// returns the previous bound.
DWORD DdeClientSetStepBound(DWORD milliseconds);

// What became of the last execute or request.
enum DdeOutcome
{
    kDdeAcknowledged,   // acknowledged, or answered with data
    kDdeRefused,        // a negative acknowledgement
    kDdeUnanswered,     // no answer in time, or the server's window went
    kDdeNotSent,        // a preview, a server that left an execute unanswered, or the step's time spent
    kDdeNoServer,       // no Program Manager answered the initiate
};
DdeOutcome DdeClientLastOutcome();
LPCSTR DdeOutcomeText(DdeOutcome outcome);
// Whether part of the step was not done for want of an answer or of time,
// so that something of the product may stay: an initiate that found no
// server and could not ask every window, a request or a command that was
// not answered, or not sent because its server had left an execute
// unanswered or the step's time was spent. A refusal does not count.
bool DdeClientFellShort();
// Whether the server stopped answering (an execute unanswered, a request
// unanswered by a window that is gone or hung to the platform, windows left
// unasked by an initiate): nothing more is sent until DdeClientDestroy.
bool DdeClientStopped();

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
// 1 only when the Program Manager acknowledged the deletion.
int ProgmanDeleteGroup(LPCSTR name);
// The text of an item ("GROUPS" when item is null); 1 when text arrived.
int ProgmanRequest(CString& text, LPCSTR item);
// Ends with ExitProgman, or with a terminate when the door tells the server
// nothing (a preview) or the server left an execute unanswered.
int ProgmanEndConversation();
