// Cutting Program Manager replies into lines and separated fields.
#pragma once

#include "../framework/afx.h"

// Takes the line that begins at position (the CRs before its LF dropped) and
// moves position past its line end; 0 when nothing is left from position.
// Walking a whole reply this way costs time linear in its length.
int TakeLine(const CString& text, int& position, CString& line);
// Takes the next line off text, which keeps the rest (a copy of it: for a
// single line; walk a whole reply by position). 0 when text is empty.
int TakeLine(CString& text, CString& line);
// Field number index (from 0) of line, which stays unchanged; 0 when it does not exist.
int GetField(const CString& line, CString& field, char separator, int index);
