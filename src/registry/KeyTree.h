// Removal of registry key trees.
#pragma once

#include <windows.h>

#include <string>

// 1 when the key opens with full access and has no subkeys (values do not
// count); 0 when it is missing, unopenable, unreadable or has subkeys.
int IsKeyEmpty(HKEY root, LPCSTR path);

// The result of opening the key itself (a link as the link) with full
// access, as a removal opens it.
LONG ProbeKey(HKEY root, LPCSTR path);
LONG ProbeKey(HKEY root, const std::wstring& path);
// Whether an open or delete result says the key is not there at all.
bool IsMissingKey(LONG result);

class CDoor;

// Removes the key at path below root with everything below it, then up to
// pruneCount parents left without subkeys, through the door. 1 when the key
// is gone; 0 (logged) when it, or something below it, stays.
int DeleteKeyTree(CDoor& door, HKEY root, LPCSTR path, int pruneCount);
// The same by the key's UTF-16 path.
int DeleteKeyTree(CDoor& door, HKEY root, const std::wstring& path, int pruneCount);

// The name a log line gives a root key.
LPCSTR RootKeyName(HKEY root);
