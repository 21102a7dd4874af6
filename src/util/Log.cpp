#include "Log.h"

#include <stdarg.h>

namespace {
HANDLE g_log = INVALID_HANDLE_VALUE;
}

BOOL LogOpen(LPCSTR path)
{
    LogClose();
    g_log = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    return g_log != INVALID_HANDLE_VALUE;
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
