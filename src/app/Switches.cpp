#include "UninstallApp.h"

namespace {

char Fold(char ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 0x20) : ch;
}

bool MatchesAt(LPCSTR text, LPCSTR name)
{
    for (; *name; ++text, ++name)
        if (Fold(*text) != Fold(*name))
            return false;
    return true;
}

// The value behind a switch: one '=' skipped, quotes dropped, ended by a
// space outside quotes. Returns its length; copies it when out is given.
int ExtractValue(LPCSTR p, LPSTR out)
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

// The first place where a switch starts with name, or null. wholeWord: only
// where the word is name and nothing more.
LPCSTR Scan(LPCSTR p, LPCSTR name, bool wholeWord)
{
    int n = lstrlenA(name);
    int remaining = lstrlenA(p);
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

BOOL CUninstallApp::HasWordSwitch(LPCSTR name) const
{
    return Scan(m_lpCmdLine ? m_lpCmdLine : "", name, true) != nullptr;
}

LPCSTR CUninstallApp::FindSwitch(LPCSTR name, LPSTR value, int capacity) const
{
    LPCSTR p = Scan(m_lpCmdLine ? m_lpCmdLine : "", name, false);
    const int n = lstrlenA(name);
    if (!p)
        return nullptr;
    if (!value)
        return p;
    // A value cut to fit could name a parent directory: refuse it whole.
    if (ExtractValue(p + n, nullptr) >= capacity)
        return nullptr;
    ExtractValue(p + n, value);
    return p;
}

LPSTR CUninstallApp::GetSwitch(LPCSTR name, LPSTR value, int capacity) const
{
    if (!value)
        return nullptr;
    return FindSwitch(name, value, capacity) ? value : nullptr;
}
