// The run's log: one timestamped line per event. Nothing is written while
// no log is open, so callers log unconditionally.
#pragma once

#include "../framework/afx.h"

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
// "%d", "%lu", "%08lX"...); the compiler checks every call. The log is UTF-8:
// the text is in the ANSI code page and is converted, except where LogName
// placed a name, which is written exactly. Control
// characters in the text, and "<", are written as "<XX>" (LF as <0A>, "<"
// as <3C>), so no text can end the line or begin another, and no name can
// look like an escape. A text is cut only beyond a megabyte, and the cut is
// marked.
void LogEvent(LPCSTR format, ...) __attribute__((format(printf, 1, 2)));

// A name the system holds in UTF-16 (a path, a key, a setting) as a LogEvent
// argument ("%s") or part of one: the log writes it exactly, however far it
// lies outside the code page. Only for the log: elsewhere it is no text.
CString LogName(const std::wstring& name);
