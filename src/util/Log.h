// The run's log: one timestamped line per event. Nothing is written while
// no log is open, so callers log unconditionally.
#pragma once

#include <windows.h>

// Opens (appending) or creates the log; FALSE when it cannot be opened.
BOOL LogOpen(LPCSTR path);
void LogClose();
BOOL LogIsOpen();
// One event, formatted as wsprintfA does ("%s", "%d", "%lu", "%08lX"...).
void LogEvent(LPCSTR format, ...);
