// An open registry key, closed by its owner on every path.
#pragma once

#include <windows.h>

class CSharedKey
{
public:
    CSharedKey() : m_hKey(nullptr) {}
    ~CSharedKey()
    {
        if (m_hKey)
            RegCloseKey(m_hKey);
    }
    CSharedKey(const CSharedKey&) = delete;
    CSharedKey& operator=(const CSharedKey&) = delete;

    // Opens with KEY_ALL_ACCESS; the Win32 result (0 when open).
    LONG Open(HKEY root, LPCSTR path)
    {
        HKEY key = nullptr;
        LONG result = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
        if (result == ERROR_SUCCESS) {
            if (m_hKey)
                RegCloseKey(m_hKey);
            m_hKey = key;
        }
        return result;
    }

    operator HKEY() const { return m_hKey; }

private:
    HKEY m_hKey;
};
