// The DDE messages of the Program Manager client that change nothing. Only
// the door's objects post or send window messages to other programs: an
// execute goes only through CDoor::PostCommand.
#pragma once

#include <windows.h>

// Ends (or answers the end of) a conversation.
BOOL PostDdeTerminate(HWND to, HWND from);
// Asks for the text (CF_TEXT) of item; the receiver then owns the atom.
BOOL PostDdeRequest(HWND to, HWND from, ATOM item);
// Offers a conversation to one window, waiting for it at most timeout ms
// (none when it is hung).
void SendDdeInitiate(HWND to, HWND from, ATOM application, ATOM topic, UINT timeout);
