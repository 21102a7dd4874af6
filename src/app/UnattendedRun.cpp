// What an administrator's unattended run adds: a log and a quiet mode.
#include "UninstallApp.h"
#include "../util/FormatText.h"
#include "../util/Log.h"
#include "../util/WidePath.h"
#include "../framework/FileHandle.h"
#include "../../res/resource.h"

#include <vector>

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

// Where the log at full (long form) would really go: the folder that would
// hold it as the file system reaches it, through every link above it, with
// the log's name. False when that folder cannot be opened.
bool GetReachedPath(const std::wstring& full, std::wstring& reached)
{
    CFileHandle folder(OpenHoldingFolder(full));
    if (!folder.IsOpen())
        return false;
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length = GetFinalPathNameByHandleW(folder.Get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(folder.Get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    std::wstring path(buffer.data(), length < buffer.size() ? length : 0);
    if (path.empty() || !PlainFromDevicePath(path))
        return false;
    path = WithoutTrailingBackslash(path);
    reached = path + (path.back() == L'\\' ? L"" : L"\\") + full.substr(full.rfind(L'\\') + 1);
    return true;
}

} // namespace

int CUninstallApp::DoMessageBox(LPCSTR text, UINT type, UINT helpId)
{
    // The log writes its line breaks as escapes.
    CString line = text;
    if (m_run.planning) {
        // The messages the real run would show, shown only as part of the plan.
        int answer = DefaultButton(type);
        LogEvent("would show message: %s", (LPCSTR)line);
        return answer;
    }
    if (m_run.settings.quiet) {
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
    std::wstring value;
    // A preview's plan always goes to a log: a new one unless /LOG names one.
    const SwitchValue named = FindSwitchW("/LOG", &value);
    if (named == SwitchValue::Absent && !m_run.settings.preview)
        return TRUE;
    if (named == SwitchValue::TooLong) {
        // A path cut to fit would name another file.
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_LOG_FAILED),
                            "(longer than 263 characters)", (int)ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    BOOL createNew = FALSE;
    std::wstring path;
    if (value.empty()) {
        wchar_t temp[MAX_PATH + 1];
        DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0 || length > MAX_PATH)
            temp[0] = L'\0';
        SYSTEMTIME now;
        GetLocalTime(&now);
        wchar_t name[80];
        wsprintfW(name, L"LVUNINST-%04u%02u%02u-%02u%02u%02u-%lu.log", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond, GetCurrentProcessId());
        path = std::wstring(temp) + name;
        createNew = TRUE;
    } else {
        path = value;
    }

    // Compared in the long, full form, by what each folder above it is, and
    // where the folder that would hold it really lies: all before anything
    // is opened or made.
    std::wstring full, reached;
    CString display = DisplayText(path);
    if (GetFullPathW(path, full) &&
        (m_run.tree.Contains(CanonicalPath(full)) ||
         (GetReachedPath(CanonicalPath(full), reached) && m_run.tree.Contains(reached)))) {
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_LOG_IN_TREE), (LPCSTR)display);
        return FALSE;
    }
    if (!LogOpen(path, createNew)) {
        int error = (int)GetLastError();
        FormattedMessageBox(MB_OK | MB_ICONHAND, (UINT)-1, MAKEINTRESOURCEA(IDS_LOG_FAILED), (LPCSTR)display,
                            error);
        return FALSE;
    }
    m_strLogPath = display;
    return TRUE;
}

CString CUninstallApp::LogPathText() const
{
    return m_strLogPath;
}
