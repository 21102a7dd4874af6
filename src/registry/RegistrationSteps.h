// Keys of the product's registrations that other steps look at.
#pragma once

#include "../framework/afx.h"

// The product's entry in the list of installed programs, below
// HKEY_LOCAL_MACHINE: "...\Uninstall\" + name + one space + version.
CString UninstallEntryKey(const CString& name, const CString& version);
