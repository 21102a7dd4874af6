// Read-only access to one profile (INI) file.
#pragma once

#include "../framework/afx.h"

class CIniFile
{
public:
    void SetPath(LPCSTR path) { m_strPath = path; }
    // The value of key in section, or the default (null means empty).
    CString GetString(LPCSTR section, LPCSTR key, LPCSTR defaultValue = nullptr) const;

    CString m_strPath;
};
