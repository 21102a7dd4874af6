// Read-only access to one profile (INI) file.
#pragma once

#include "../framework/afx.h"

#include <string>

class CIniFile
{
public:
    void SetPath(const std::wstring& path) { m_path = path; }
    // The value as the file holds it, in UTF-16 whatever the file's encoding
    // (ANSI or UTF-16); empty when absent. False when it is longer than a
    // setting may be (kLongestSetting), so that it cannot be used exactly;
    // value then holds what was read (one character beyond the longest), for the log.
    bool GetWideString(LPCWSTR section, LPCWSTR key, std::wstring& value) const;

    std::wstring m_path;
};

// The most characters a setting may have: the reading buffer of 260 holds
// 259 and the terminator.
const int kLongestSetting = 259;

// Why the product's Name, Version and Company cannot name its keys (the
// company's key below SOFTWARE, the product and version keys below it, the
// uninstall entry "name version"), or null when they can.
LPCSTR RefusedSettings(const std::wstring& name, const std::wstring& version, const std::wstring& company);
