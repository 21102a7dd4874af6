// The run's log: one timestamped line per event. Nothing is written while
// no log is open, so callers log unconditionally.
#pragma once

#include <windows.h>

#include <string>

// Opens the log for appending, or creates it (only a new file when
// createNew). Never follows a link and never writes to anything but a
// plain file with one name: the open file must be the one its folder holds
// under that name. FALSE, with GetLastError set, when refused.
BOOL LogOpen(const std::wstring& path, BOOL createNew);
BOOL LogOpen(LPCSTR path, BOOL createNew = FALSE);
void LogClose();
BOOL LogIsOpen();
// One event, formatted as wsprintfA does ("%s", "%d", "%lu", "%08lX"...).
void LogEvent(LPCSTR format, ...);
