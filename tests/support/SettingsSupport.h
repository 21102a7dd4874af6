// RVREG.INI in UTF-16, and a whole quiet run over keys its names make.
#pragma once

#include "Win32Test.h"

#include <string>

namespace lvtest {

// RVREG.INI as UTF-16 (little-endian, with its byte-order mark).
void WriteUtf16Settings(const std::string& path, const std::wstring& name, const std::wstring& version,
                        const std::wstring& company);

// The product's settings key and uninstall entry, made with the UTF-16
// calls by these names, then one quiet run of the uninstaller with a
// UTF-16 RVREG.INI of the same names: the run must end 0 with both keys
// and the emptied company key gone. Names are made unique by the caller.
void ExpectUtf16SettingsRemoveTheirKeys(const std::wstring& name, const std::wstring& company);

} // namespace lvtest
