// Removal of registry key trees.
#pragma once

#include <windows.h>

#include <string>

class CRegKey;

// What opening a key yields when one of the product's names before its last
// is a registry link: a key reached through it is not the product's, and
// is never opened.
const LONG kLinkOnTheWay = ERROR_CANT_RESOLVE_FILENAME;

// A key's path in two parts: the names the platform gives (platform, ""
// for none), resolved by its own rules, links it makes for its views
// included; and below them the product's own names (own), each opened as
// itself from there down.

// Opens the key with full access: a link among the own names before the
// last ends the walk (kLinkOnTheWay, logged); the last name, a link, opens
// as the link. Without a platform part every name is the product's.
LONG OpenKeyItself(HKEY root, const std::wstring& platform, const std::wstring& own, CRegKey& key);
LONG OpenKeyItself(HKEY root, const std::wstring& path, CRegKey& key);

// The result of opening the key itself (a link as the link) with full
// access, as a removal opens it.
LONG ProbeKey(HKEY root, const std::wstring& platform, const std::wstring& own);
// Whether an open or delete result says the key is not there at all; one
// reached only through a link is not there for this run.
bool IsMissingKey(LONG result);

class CDoor;

// Removes the key at platform and own below root with everything below it,
// then up to pruneCount of the own names' parents left without subkeys,
// through the door. 1 when the key is gone; 0 (logged) when it, or
// something below it, stays.
int DeleteKeyTree(CDoor& door, HKEY root, const std::wstring& platform, const std::wstring& own, int pruneCount);

// The name a log line gives a root key.
LPCSTR RootKeyName(HKEY root);
