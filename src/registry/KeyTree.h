// Removal of registry key trees.
#pragma once

#include <windows.h>

// 1 when the key opens with full access and has no subkeys (values do not
// count); 0 when it is missing, unopenable, unreadable or has subkeys.
int IsKeyEmpty(HKEY root, LPCSTR path);

// The name a log line gives a root key.
LPCSTR RootKeyName(HKEY root);
