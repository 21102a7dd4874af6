// What an administrator's unattended run adds: a log and a quiet mode.
#include "UninstallApp.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../../res/resource.h"

namespace {

const char* ButtonName(int button)
{
    switch (button) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "none";
    }
}

// The button a box's default would press: what a quiet run answers.
int DefaultButton(UINT type)
{
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},                 // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},         // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},       // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},            // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},                // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},      // MB_RETRYCANCEL
    };
    UINT buttons = type & MB_TYPEMASK;
    UINT which = ((type & MB_DEFMASK) >> 8) & 3;
    if (buttons > 5 || which > 2)
        return IDOK;
    return kButtons[buttons][which];
}

// One log line per message: its line breaks written as \n.
CString OneLine(LPCSTR text)
{
    CString line;
    for (LPCSTR p = text; *p; ++p) {
        if (*p == '\n')
            line += "\\n";
        else if (*p != '\r')
            line += *p;
    }
    return line;
}

// The long, full form of a path whose last part may not exist yet.
CString CanonicalPath(LPCSTR path)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return path;
    CString result(full);
    while (result.GetLength() > 3 && result[result.GetLength() - 1] == '\\')
        result = result.Left(result.GetLength() - 1);
    char longer[MAX_PATH];
    length = GetLongPathNameA(result, longer, MAX_PATH);
    if (length > 0 && length < MAX_PATH)
        return longer;
    int slash = result.ReverseFind('\\');
    if (slash <= 2)
        return result;
    CString parent = CanonicalPath(result.Left(slash));
    return parent + result.Mid(slash);
}

bool IsInside(const CString& path, const CString& dir)
{
    CString base = CanonicalPath(dir);
    CString child = CanonicalPath(path);
    if (base.GetLength() > 0 && base[base.GetLength() - 1] != '\\')
        base += '\\';
    return child.GetLength() >= base.GetLength() &&
           child.Left(base.GetLength()).CompareNoCase(base) == 0;
}

} // namespace

int CUninstallApp::DoMessageBox(LPCSTR text, UINT type, UINT helpId)
{
    CString line = OneLine(text);
    if (m_bQuiet) {
        int answer = DefaultButton(type);
        LogEvent("Message (not shown, quiet run): %s", (LPCSTR)line);
        LogEvent("Answer: %s", ButtonName(answer));
        return answer;
    }
    LogEvent("Message: %s", (LPCSTR)line);
    ShowPendingProgress();      // the box names the item the progress window shows
    int answer = CWinApp::DoMessageBox(text, type, helpId);
    LogEvent("Answer: %s", ButtonName(answer));
    return answer;
}

BOOL CUninstallApp::OpenLog()
{
    char value[kSwitchBufferSize];
    if (!FindSwitch("/LOG", nullptr))
        return TRUE;
    if (!GetSwitch("/LOG", value)) {
        // A path cut to fit would name another file.
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_LOG_FAILED),
                            "(longer than 263 characters)", (int)ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    BOOL createNew = FALSE;
    CString path;
    if (value[0] == '\0') {
        char temp[MAX_PATH];
        DWORD length = GetTempPathA(MAX_PATH, temp);
        if (length == 0 || length >= MAX_PATH)
            temp[0] = '\0';
        SYSTEMTIME now;
        GetLocalTime(&now);
        char name[80];
        wsprintfA(name, "LVUNINST-%04u%02u%02u-%02u%02u%02u-%lu.log", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
        path = CString(temp) + name;
        createNew = TRUE;
    } else {
        path = value;
    }

    if (!m_strInstallDir.IsEmpty() && IsInside(path, m_strInstallDir)) {
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_LOG_IN_TREE), (LPCSTR)path);
        return FALSE;
    }
    if (!LogOpen(path, createNew)) {
        int error = (int)GetLastError();
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_LOG_FAILED), (LPCSTR)path,
                            error);
        return FALSE;
    }
    return TRUE;
}
