#include "Log.h"

#include <stdarg.h>

namespace {
HANDLE g_log = INVALID_HANDLE_VALUE;
}

BOOL LogOpen(LPCSTR path, BOOL createNew)
{
    LogClose();
    // Appending only: an existing file's contents are never overwritten.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              createNew ? CREATE_NEW : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    BY_HANDLE_FILE_INFORMATION info;
    bool plainFile = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                     !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                     info.nNumberOfLinks == 1;
    if (!plainFile) {
        CloseHandle(file);
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    g_log = file;
    return TRUE;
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
