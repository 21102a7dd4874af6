// An open registry key, closed by its owner on every path.
#pragma once

#include <windows.h>

class CRegKey
{
public:
    CRegKey() : m_hKey(nullptr) {}
    ~CRegKey() { Close(); }
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;

    // Opens path below root with full access; the Win32 result.
    LONG Open(HKEY root, LPCSTR path)
    {
        Close();
        HKEY key = nullptr;
        LONG result = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
        if (result == ERROR_SUCCESS)
            m_hKey = key;
        return result;
    }

    void Close()
    {
        if (m_hKey)
            RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }

    operator HKEY() const { return m_hKey; }

private:
    HKEY m_hKey;
};
