#include "Log.h"
#include "Utf8.h"
#include "WidePath.h"
#include "../framework/FileHandle.h"

#include <memory>
#include <new>
#include <stdarg.h>
#include <stdio.h>
#include <string>
#include <utility>

namespace {
// The open log; closed with it, at the latest when the process ends.
CFileHandle g_log;
// A write since it was opened failed or was short.
bool g_writeFailed;

void WriteLine(const char* line, size_t length);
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
    g_log = std::move(file);
    g_writeFailed = false;
    // UTF-8, marked so at the file's start only: a log appended to goes on
    // in the encoding it began with, and no mark lands between its lines.
    LARGE_INTEGER size;
    if (GetFileSizeEx(g_log.Get(), &size) && size.QuadPart == 0)
        WriteLine("\xEF\xBB\xBF", 3);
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

// A LogName in an event's text: ESC, this process's key, ':', the name's
// UTF-8 in hex digits, ESC. The key is drawn once per process, so that no
// text from outside (a Program Manager's answer, a setting) that holds an
// ESC can pass for a name.
const char kNameMark = '\x1B';

std::string MakeNameKey()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    DWORD mixed = (counter.LowPart * 2654435761u) ^ (GetCurrentProcessId() << 16) ^ GetTickCount() ^
                  static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(&counter));
    char key[9];
    wsprintfA(key, "%08lX", mixed);
    return key;
}

// Made once, before any thread reads it (a function's static is made once).
const char* NameKey()
{
    static const std::string key = MakeNameKey();
    return key.c_str();
}

// ANSI text (the code page's, a double-byte one included) as UTF-8.
void AppendFromAnsi(std::string& out, const char* text, int length)
{
    if (length <= 0)
        return;
    int wide = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (wide <= 0)
        return;
    std::wstring buffer(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, length, &buffer[0], wide);
    AppendUtf8(out, buffer.data(), buffer.size());
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The name that begins at text[at] (an ESC), appended as its UTF-8; the
// index past it, or at itself when no name begins there.
int AppendName(std::string& out, const char* text, int length, int at)
{
    const char* key = NameKey();
    int i = at + 1;
    for (int k = 0; k < 8; ++k, ++i)
        if (i >= length || text[i] != key[k])
            return at;
    if (i >= length || text[i++] != ':')
        return at;
    std::string name;
    for (; i + 1 < length && text[i] != kNameMark; i += 2) {
        int high = HexValue(text[i]), low = HexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return at;
        name += static_cast<char>(high << 4 | low);
    }
    if (i >= length || text[i] != kNameMark)
        return at;
    out += name;
    return i + 1;
}

// The event's text as UTF-8: the code page's text converted, the names as
// they were given.
std::string EventUtf8(const char* text, int length)
{
    std::string out;
    out.reserve(static_cast<size_t>(length) + 16);
    int plain = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] != kNameMark)
            continue;
        std::string name;
        int past = AppendName(name, text, length, i);
        if (past == i)
            continue;
        AppendFromAnsi(out, text + plain, i - plain);
        out += name;
        plain = past;
        i = past - 1;
    }
    AppendFromAnsi(out, text + plain, length - plain);
    return out;
}

// Appends text with every control character (CR, LF, tab, NUL, the other
// C0 codes and DEL) written as "<XX>", its byte in two hex digits, and the
// "<" that begins an escape written as "<3C>": no file name holds a "<" and
// no key name a control character, so a "<XX>" in the log is always an
// escape, never part of a name. The text is UTF-8, whose other bytes are
// never a control or a "<".
void AppendEscaped(std::string& out, const char* text, size_t length)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F && c != '<') {
            out += static_cast<char>(c);
            continue;
        }
        out += '<';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
        out += '>';
    }
}

void WriteLine(const char* line, size_t length)
{
    DWORD written = 0;
    if (!WriteFile(g_log.Get(), line, static_cast<DWORD>(length), &written, nullptr) || written != length)
        g_writeFailed = true;
}

// The event's line: the timestamp, the escaped text (cut beyond
// kLongestEvent bytes, at a character's start) and the line end.
std::string EventLine(const char* stamp, const char* text, int length)
{
    std::string utf8 = EventUtf8(text, length);
    size_t kept = utf8.size();
    if (kept > static_cast<size_t>(kLongestEvent)) {
        kept = kLongestEvent;
        while (kept > 0 && (static_cast<unsigned char>(utf8[kept]) & 0xC0) == 0x80)
            --kept;
    }
    std::string line(stamp);
    line.reserve(line.size() + kept * 2 + sizeof kCutMark + 16);
    AppendEscaped(line, utf8.data(), kept);
    if (kept < utf8.size()) {
        int more = 0;
        for (size_t i = kept; i < utf8.size(); ++i)
            if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
                ++more;
        char mark[sizeof kCutMark + 16];
        wsprintfA(mark, kCutMark, more);
        line += mark;
    }
    line += "\r\n";
    return line;
}

} // namespace

CString LogName(const std::wstring& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string utf8;
    AppendUtf8(utf8, name.data(), name.size());
    CString out;
    LPSTR buffer = out.GetBufferSetLength(static_cast<int>(11 + utf8.size() * 2));
    *buffer++ = kNameMark;
    CopyMemory(buffer, NameKey(), 8);
    buffer += 8;
    *buffer++ = ':';
    for (char c : utf8) {
        *buffer++ = kHex[static_cast<unsigned char>(c) >> 4];
        *buffer++ = kHex[c & 0x0F];
    }
    *buffer = kNameMark;
    out.ReleaseBuffer(static_cast<int>(11 + utf8.size() * 2));
    return out;
}

void LogEvent(LPCSTR format, ...)
{
    if (!g_log.IsOpen())
        return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    wsprintfA(stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay, now.wHour,
              now.wMinute, now.wSecond, now.wMilliseconds);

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
    std::string line;
    try {
        if (text && length >= 0)
            line = EventLine(stamp, text.get(), length);
    } catch (const std::bad_alloc&) {
        line.clear();
    }
    if (line.empty()) {
        char failed[96];
        int failedLength = wsprintfA(failed, "%s[an event that could not be formatted]\r\n", stamp);
        WriteLine(failed, failedLength);
        return;
    }
    // One appending write per line, so that no other writer's text lands inside it.
    WriteLine(line.data(), line.size());
}
