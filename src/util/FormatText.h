// Formatted texts and message boxes. A format, or a "%s" argument, whose
// value is below 0x10000 (MAKEINTRESOURCEA(n)) names string n of the table.
#pragma once

#include "../framework/afx.h"

#include <stdarg.h>

// Loads string id into text; throws CResourceException when it is missing or empty.
CString& LoadStringOrThrow(UINT id, CString& text);
// Loads string id into text; a failure leaves it empty.
void LoadStringQuietly(UINT id, CString& text);
// Appends the formatted text to out ("%d" and "%s" only).
CString& FormatText(CString& out, LPCSTR format, ...);
CString& FormatTextV(CString& out, LPCSTR format, va_list args);
// Shows the formatted text in the application's message box; the button pressed.
int FormattedMessageBox(UINT type, UINT helpId, LPCSTR format, ...);
