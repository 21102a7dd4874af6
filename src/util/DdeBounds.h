// How long the Program Manager step waits: what a run sets for its step's
// conversation.
#pragma once

#include <windows.h>

struct CDdeBounds
{
    // The platform takes a window that has not taken its messages for 5 s
    // for hung; one exchange (a wait, a whole initiate broadcast, a started
    // Program Manager's start-up) gets twice that, for a slow or loaded machine.
    DWORD replyTimeout = 2 * 5000;
    // How long the step may go without an answer, counted from the
    // conversation's creation or the last answer: no wait goes beyond it and
    // nothing is sent after it. A server that keeps answering is never cut off.
    DWORD stepBound = 30000;
};
