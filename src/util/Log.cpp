#include "Log.h"
#include "WidePath.h"
#include "../framework/FileHandle.h"

#include <stdarg.h>

namespace {
HANDLE g_log = INVALID_HANDLE_VALUE;
}

namespace {

// The file the handle holds is the one its folder lists under the name it
// was opened by: not a link's target, whatever the platform's links do.
bool IsOpenedByItsOwnName(HANDLE file, const std::wstring& full)
{
    std::wstring parent = ParentPath(full);
    if (parent.empty())
        return false;
    CFileHandle folder(CreateFileW(ExtendedPath(parent).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    CHandlePlace folderPlace, filePlace;
    if (!folder.IsOpen() || !GetHandlePlace(folder.Get(), folderPlace) || !GetHandlePlace(file, filePlace))
        return false;
    std::wstring name = full.substr(full.rfind(L'\\') + 1);
    return IsPlaceOfEntry(filePlace, folderPlace, name.c_str());
}

} // namespace

BOOL LogOpen(const std::wstring& path, BOOL createNew)
{
    LogClose();
    std::wstring full;
    if (!GetFullPathW(path, full)) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    full = CanonicalPath(full);
    // Appending only: an existing file's contents are never overwritten.
    CFileHandle file(CreateFileW(ExtendedPath(full).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ, nullptr, createNew ? CREATE_NEW : OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.IsOpen())
        return FALSE;
    BY_HANDLE_FILE_INFORMATION info;
    bool plainFile = GetFileType(file.Get()) == FILE_TYPE_DISK && GetFileInformationByHandle(file.Get(), &info) &&
                     !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                     info.nNumberOfLinks == 1 && IsOpenedByItsOwnName(file.Get(), full);
    if (!plainFile) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    g_log = file.Detach();
    return TRUE;
}

BOOL LogOpen(LPCSTR path, BOOL createNew)
{
    return LogOpen(WideFromAnsi(path), createNew);
}

void LogClose()
{
    if (g_log != INVALID_HANDLE_VALUE)
        CloseHandle(g_log);
    g_log = INVALID_HANDLE_VALUE;
}

BOOL LogIsOpen()
{
    return g_log != INVALID_HANDLE_VALUE;
}

void LogEvent(LPCSTR format, ...)
{
    if (g_log == INVALID_HANDLE_VALUE)
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char line[2048];
    int length = wsprintfA(line, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth,
                           now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    va_list args;
    va_start(args, format);
    // wvsprintfA writes at most 1024 characters.
    length += wvsprintfA(line + length, format, args);
    va_end(args);
    line[length++] = '\r';
    line[length++] = '\n';
    DWORD written = 0;
    WriteFile(g_log, line, length, &written, nullptr);
}
