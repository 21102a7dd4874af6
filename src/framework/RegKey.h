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
        HKEY key = nullptr;
        LONG result = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
        return Adopt(result, key);
    }
    // Opens the key itself (full access unless asked for less): a symbolic
    // link as the link, never its target (names before the last are
    // resolved as ever). The UTF-16 form holds every name the registry can.
    LONG OpenItself(HKEY parent, LPCWSTR path, REGSAM access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        LONG result = RegOpenKeyExW(parent, path, REG_OPTION_OPEN_LINK, access, &key);
        return Adopt(result, key);
    }

    // Opens path below root to read its values and subkeys; view is 0 or a
    // KEY_WOW64_* flag choosing the registry view of a 64-bit Windows.
    LONG OpenForReading(HKEY root, LPCWSTR path, REGSAM view = 0)
    {
        HKEY key = nullptr;
        LONG result = RegOpenKeyExW(root, path, 0, KEY_READ | view, &key);
        return Adopt(result, key);
    }

    // Takes ownership of an open key, closing what was held.
    void Attach(HKEY key)
    {
        Close();
        m_hKey = key;
    }
    void Close()
    {
        if (m_hKey)
            RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }

    operator HKEY() const { return m_hKey; }

    void Swap(CRegKey& other)
    {
        HKEY key = m_hKey;
        m_hKey = other.m_hKey;
        other.m_hKey = key;
    }

private:
    LONG Adopt(LONG result, HKEY key)
    {
        Close();
        if (result == ERROR_SUCCESS)
            m_hKey = key;
        return result;
    }

    HKEY m_hKey;
};
