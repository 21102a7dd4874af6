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
// Whether a line could not be written, or only in part, since the log was
// opened: the log is incomplete (a full disk, say).
BOOL LogWriteFailed();
// One event on one line, formatted as the C runtime's printf does ("%s",
// "%d", "%lu", "%08lX", "%ls"...); the compiler checks every call. Control
// characters in the text, and "<", are written as "<XX>" (LF as <0A>, "<"
// as <3C>), so no text can end the line or begin another, and no name can
// look like an escape. A text is cut only beyond a megabyte, and the cut is
// marked.
void LogEvent(LPCSTR format, ...) __attribute__((format(printf, 1, 2)));
