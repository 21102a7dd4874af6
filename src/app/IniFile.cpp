#include "IniFile.h"

CString CIniFile::GetString(LPCSTR section, LPCSTR key, LPCSTR defaultValue) const
{
    if (!defaultValue)
        defaultValue = "";
    if (m_strPath.IsEmpty())
        return defaultValue;
    char value[260];
    GetPrivateProfileStringA(section, key, defaultValue, value, sizeof value, m_strPath);
    return value;
}
