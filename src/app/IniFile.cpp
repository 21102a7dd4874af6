#include "IniFile.h"
#include "../util/WidePath.h"

bool CIniFile::GetWideString(LPCWSTR section, LPCWSTR key, std::wstring& value) const
{
    value.clear();
    if (m_path.empty())
        return true;
    // One character more than a setting may hold tells a value that fits
    // from one the buffer cut.
    wchar_t buffer[kLongestSetting + 2];
    DWORD length = GetPrivateProfileStringW(section, key, L"", buffer, ARRAYSIZE(buffer),
                                            m_path.c_str());
    // A value too long is kept as read, for the log, and refused.
    value.assign(buffer, length);
    return length <= static_cast<DWORD>(kLongestSetting);
}

namespace {

// The longest name a registry key may have.
const size_t kLongestKeyName = 255;

// The keys Windows itself keeps directly below HKEY_LOCAL_MACHINE\SOFTWARE
// (Wine spells one of them "Registered Applications"): a company of that
// name would have the removal prune into the system's own.
bool IsSystemSoftwareKey(const std::wstring& company)
{
    static const wchar_t* const kSystemKeys[] = {L"Classes",  L"Clients", L"Microsoft", L"ODBC",
                                                 L"Policies", L"RegisteredApplications",
                                                 L"Registered Applications", L"WOW6432Node"};
    for (const wchar_t* key : kSystemKeys) {
        if (EqualNoCase(company, key))
            return true;
    }
    return false;
}

// A UTF-16 text with a half of a surrogate pair on its own names no key exactly.
bool HasLoneSurrogate(const std::wstring& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            ++i;
        else if (c >= 0xD800 && c <= 0xDFFF)
            return true;
    }
    return false;
}

} // namespace

LPCSTR RefusedSettings(const std::wstring& name, const std::wstring& version, const std::wstring& company)
{
    for (const std::wstring* value : {&name, &version, &company}) {
        if (value->empty())
            return "a value is missing or empty";
        // A backslash would change the key's path.
        if (value->find(L'\\') != std::wstring::npos)
            return "a value holds a backslash";
        if (HasLoneSurrogate(*value))
            return "a value is not valid UTF-16";
        if (value->size() > kLongestKeyName)
            return "a value is too long for a key name";
    }
    if (name.size() + 1 + version.size() > kLongestKeyName)
        return "the uninstall entry's name (Name, a space, Version) is too long for a key name";
    if (IsSystemSoftwareKey(company))
        return "the Company is a key Windows keeps below SOFTWARE";
    return nullptr;
}
