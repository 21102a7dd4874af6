// Path texts: the backslash is the only separator, a drive root keeps its backslash.
#pragma once

#include "../framework/afx.h"

// Whether the last character is a backslash (never the trail byte of a
// double-byte character).
bool EndsWithBackslash(const CString& path);
// Appends a backslash unless the path is empty or already ends with one.
CString& AppendBackslash(CString& path);
// Drops one trailing backslash; with keepRoot, a bare drive (C:) becomes its root (C:\).
CString& RemoveTrailingBackslash(CString& path, int keepRoot);
// out = dir, AppendBackslash, name.
CString& JoinPath(CString& out, LPCSTR dir, LPCSTR name);
// Splits behind the last backslash, else behind the last colon; either output may be null.
void SplitPath(LPCSTR path, CString* dir, CString* name);
