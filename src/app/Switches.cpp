#include "UninstallApp.h"
#include "../util/WidePath.h"

namespace {

// Letter case is folded for ASCII letters alone, in either width.
template <typename Char>
Char Fold(Char ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<Char>(ch - 0x20) : ch;
}

template <typename Char>
bool MatchesAt(const Char* text, LPCSTR name)
{
    for (; *name; ++text, ++name)
        if (Fold(*text) != static_cast<Char>(Fold(static_cast<unsigned char>(*name))))
            return false;
    return true;
}

// The value behind a switch: one '=' skipped, quotes dropped, ended by a
// space outside quotes. Returns its length; copies it when out is given.
template <typename Char>
int ExtractValue(const Char* p, Char* out)
{
    if (*p == '=')
        ++p;
    bool quoted = false;
    int length = 0;
    for (; *p; ++p) {
        if (*p == ' ' && !quoted)
            break;
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (out)
            out[length] = *p;
        ++length;
    }
    if (out)
        out[length] = '\0';
    return length;
}

template <typename Char>
int Length(const Char* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

// The first place where a switch starts with name, or null. wholeWord: only
// where the word is name and nothing more.
template <typename Char>
const Char* Scan(const Char* p, LPCSTR name, bool wholeWord)
{
    int n = lstrlenA(name);
    int remaining = Length(p);
    bool canStart = true;
    bool inQuotes = false;

    while (remaining >= n) {
        if (canStart) {
            if (MatchesAt(p, name) && (!wholeWord || p[n] == '\0' || p[n] == ' '))
                return p;
            canStart = false;
            continue;               // look at the same character again
        }
        if (*p == ' ')
            canStart = !inQuotes;
        else if (*p == '"')
            inQuotes = !inQuotes;
        ++p;
        --remaining;
    }
    return nullptr;
}

} // namespace

LPCSTR CUninstallApp::FindSwitch(LPCSTR name, LPSTR value, int capacity) const
{
    LPCSTR p = Scan(m_lpCmdLine ? m_lpCmdLine : "", name, false);
    const int n = lstrlenA(name);
    if (!p)
        return nullptr;
    if (!value)
        return p;
    // A value cut to fit could name a parent directory: refuse it whole.
    if (ExtractValue(p + n, static_cast<LPSTR>(nullptr)) >= capacity)
        return nullptr;
    ExtractValue(p + n, value);
    return p;
}

std::wstring CUninstallApp::CommandLineW() const
{
    // A caller that set only the ANSI text gave it in the code page: it
    // converts exactly the other way.
    return m_lpCmdLineW ? std::wstring(m_lpCmdLineW) : WideFromAnsi(m_lpCmdLine ? m_lpCmdLine : "");
}

BOOL CUninstallApp::HasWordSwitchW(LPCSTR name) const
{
    const std::wstring line = CommandLineW();
    return Scan(line.c_str(), name, true) != nullptr;
}

SwitchValue CUninstallApp::FindSwitchW(LPCSTR name, std::wstring* value) const
{
    const std::wstring line = CommandLineW();
    LPCWSTR p = Scan(line.c_str(), name, false);
    if (!p)
        return SwitchValue::Absent;
    p += lstrlenA(name);
    const int length = ExtractValue(p, static_cast<LPWSTR>(nullptr));
    // A value cut to fit could name a parent directory: refuse it whole.
    if (length >= kSwitchBufferSize)
        return SwitchValue::TooLong;
    if (value) {
        value->assign(length + 1, L'\0');
        ExtractValue(p, &(*value)[0]);
        value->resize(length);
    }
    return SwitchValue::Found;
}
