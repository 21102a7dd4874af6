#include "Log.h"
#include "WidePath.h"
#include "../framework/FileHandle.h"

#include <memory>
#include <new>
#include <stdarg.h>
#include <stdio.h>

namespace {
// The open log; closed with it, at the latest when the process ends.
CFileHandle g_log;
// A write since it was opened failed or was short.
bool g_writeFailed;
}

namespace {

// The file the handle holds is the one its folder lists under the name it
// was opened by: not a link's target, whatever the platform's links do.
bool IsOpenedByItsOwnName(HANDLE file, const std::wstring& full)
{
    CFileHandle folder(OpenHoldingFolder(full));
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
    // Appending only: an existing file's contents are never overwritten. A
    // missing one is made only as a new name (CREATE_NEW never follows a
    // link, a dangling one included), so nothing is made where a link points.
    const std::wstring extended = ExtendedPath(full);
    auto open = [&](DWORD disposition) {
        return CreateFileW(extended.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    CFileHandle file(createNew ? INVALID_HANDLE_VALUE : open(OPEN_EXISTING));
    if (!file.IsOpen() && (createNew || GetLastError() == ERROR_FILE_NOT_FOUND))
        file.Attach(open(CREATE_NEW));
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
    g_log.Attach(file.Detach());
    g_writeFailed = false;
    return TRUE;
}

BOOL LogOpen(LPCSTR path, BOOL createNew)
{
    return LogOpen(WideFromAnsi(path), createNew);
}

void LogClose()
{
    g_log.Close();
}

BOOL LogIsOpen()
{
    return g_log.IsOpen();
}

BOOL LogWriteFailed()
{
    return g_writeFailed;
}

namespace {

// The most of one event's text that is written; a longer one is cut, and the
// cut says so. Far beyond any event, it keeps the line's size in range.
const int kLongestEvent = 1 << 20;
const char kCutMark[] = "[cut: %d more characters]";

// Room for the timestamp, an escaped text of length characters, a cut mark
// and the line end.
size_t LineCapacity(int length)
{
    return 32 + static_cast<size_t>(length) * 4 + sizeof kCutMark + 16 + 2;
}

// Appends text with every control character (CR, LF, tab, NUL, the other
// C0 codes and DEL) written as "<XX>", its byte in two hex digits, and the
// "<" that begins an escape written as "<3C>": no file name holds a "<" and
// no key name a control character, so a "<XX>" in the log is always an
// escape, never part of a name. Bytes of 0x80 and above stay as they are:
// no lead or trail byte of a double-byte code page is a control or a "<".
char* AppendEscaped(char* out, const char* text, int length)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F && c != '<') {
            *out++ = static_cast<char>(c);
            continue;
        }
        *out++ = '<';
        *out++ = kHex[c >> 4];
        *out++ = kHex[c & 0x0F];
        *out++ = '>';
    }
    return out;
}

void WriteLine(const char* line, size_t length)
{
    DWORD written = 0;
    if (!WriteFile(g_log.Get(), line, static_cast<DWORD>(length), &written, nullptr) || written != length)
        g_writeFailed = true;
}

} // namespace

void LogEvent(LPCSTR format, ...)
{
    if (!g_log.IsOpen())
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    int stampLength = wsprintfA(stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
                                now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);

    // The C runtime's formatter, which the format attribute describes: its
    // length first, so that the whole text is formatted.
    va_list args;
    va_start(args, format);
    int length = _vscprintf(format, args);
    va_end(args);
    std::unique_ptr<char[]> text(length >= 0 ? new (std::nothrow) char[length + 1] : nullptr);
    if (text) {
        va_start(args, format);
        length = _vsnprintf(text.get(), length + 1, format, args);
        va_end(args);
    }
    int kept = length < kLongestEvent ? length : kLongestEvent;
    std::unique_ptr<char[]> line(text && length >= 0 ? new (std::nothrow) char[LineCapacity(kept)] : nullptr);
    if (!line) {
        char failed[96];
        int failedLength = wsprintfA(failed, "%s[an event that could not be formatted]\r\n", stamp);
        WriteLine(failed, failedLength);
        return;
    }

    char* end = line.get();
    CopyMemory(end, stamp, stampLength);
    end = AppendEscaped(end + stampLength, text.get(), kept);
    if (kept < length)
        end += wsprintfA(end, kCutMark, length - kept);
    *end++ = '\r';
    *end++ = '\n';
    // One appending write per line, so that no other writer's text lands inside it.
    WriteLine(line.get(), end - line.get());
}
