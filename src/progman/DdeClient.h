// A client for the Program Manager's DDE server on raw window messages: one
// conversation object per step (its window, atoms, outcome, bounds, the
// server it started), on one thread.
#pragma once

#include "../framework/afx.h"
#include "../util/DdeBounds.h"

#include <memory>

class CDoor;

// What became of the last execute or request.
enum DdeOutcome
{
    kDdeAcknowledged,   // acknowledged, or answered with data
    kDdeRefused,        // a negative acknowledgement
    kDdeUnanswered,     // no answer in time, or the server's window went
    kDdeNotSent,        // a preview, a server that left an execute unanswered, or the step's time spent
    kDdeNoServer,       // no Program Manager answered the initiate
};
LPCSTR DdeOutcomeText(DdeOutcome outcome);

// The conversation as the DDE messages leave it.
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

class CProgmanConversation
{
public:
    // Creates the client's window (IsOpen says whether it could). Every
    // command that changes the Program Manager, and starting it, goes
    // through door (a preview door: requests only, nothing started,
    // disabled or told to exit).
    CProgmanConversation(HINSTANCE instance, CDoor& door, const CDdeBounds& bounds = CDdeBounds());
    // Also ends a Program Manager that it started and that never answered.
    ~CProgmanConversation();
    CProgmanConversation(const CProgmanConversation&) = delete;
    CProgmanConversation& operator=(const CProgmanConversation&) = delete;
    bool IsOpen() const;

    // ---- Transport
    // Initiates; when nobody answers and every window was asked, starts the
    // Program Manager once through the door (by its full path, unless one it
    // started still runs unanswering) and initiates again.
    HWND Connect(LPCSTR application, LPCSTR topic);
    // Asks every top-level window, all within one reply bound and each for at
    // most half a second; the last to answer wins.
    HWND Initiate(ATOM application, ATOM topic);
    int AnswerTerminate(HWND partner);
    // 1 when the server accepted the command (or answered it with data). The
    // door posts it.
    int Execute(HWND server, LPCSTR command);
    // 1 when a data block arrived; it is then held in the state.
    int Request(HWND server, LPCSTR item);
    // Waits for the server's answer to what is outstanding; 0 when none comes in
    // time or the server's window goes. A terminate never ends it. A server that
    // leaves an execute unanswered is sent no further execute in this step.
    int Wait(HWND server);
    // The reply bound (CDdeBounds); returns the previous one.
    DWORD SetReplyTimeout(DWORD milliseconds);

    // What became of the last execute or request.
    DdeOutcome LastOutcome() const;
    // Whether part of the step was not done for want of an answer or of time,
    // so that something of the product may stay: an initiate that found no
    // server and could not ask every window, a request or a command that was
    // not answered, or not sent because its server had left an execute
    // unanswered or the step's time was spent. A refusal does not count.
    bool FellShort() const;
    // Whether the server stopped answering (an execute unanswered, a request
    // unanswered by a window that is gone or hung, windows left unasked by an
    // initiate): nothing more is sent in this conversation.
    bool Stopped() const;
    const DdeClientModuleState& State() const;

    // ---- Program Manager commands
    // Makes the group current and leaves the conversation open; null on failure.
    // common: a group of all users ([CreateGroup(name,1)]).
    HWND CreateGroup(LPCSTR name, bool common = false);
    // The same as a flag: 1 when the group is current.
    int SelectGroup(LPCSTR name);
    // Deletes an item of the current group; needs the conversation CreateGroup opened.
    int DeleteItem(LPCSTR name);
    // Adds an item to the current group as the group's listing gave it;
    // needs the conversation CreateGroup opened.
    struct ItemFields
    {
        CString commandLine, name, iconPath, defaultDir;
        int iconIndex = 0, x = 0, y = 0, hotKey = 0, minimize = 0;
    };
    int AddItem(const ItemFields& item);
    // 1 only when the Program Manager acknowledged the deletion.
    int DeleteGroup(LPCSTR name);
    // The text of an item ("GROUPS" when item is null); 1 when text arrived.
    int RequestText(CString& text, LPCSTR item);
    // Ends with ExitProgman, or with a terminate when the door tells the server
    // nothing (a preview) or the server left an execute unanswered.
    int EndConversation();

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};
