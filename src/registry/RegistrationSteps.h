// Keys of the product's registrations that other steps look at.
#pragma once

#include "../framework/afx.h"

#include <string>

// The product's entry in the list of installed programs, below
// HKEY_LOCAL_MACHINE: "...\Uninstall\" + name + one space + version.
std::wstring UninstallEntryKey(const std::wstring& name, const std::wstring& version);
// The same as the platform's list and the entry's own name in it.
extern const wchar_t kUninstallParent[];
std::wstring UninstallEntryName(const std::wstring& name, const std::wstring& version);

class CRunContext;
// The removal steps (non-zero for success): the document types, the settings
// key and App Paths; then the uninstall entry.
int RemoveRegistration(CRunContext& run);
int RemoveUninstallEntry(CRunContext& run);
