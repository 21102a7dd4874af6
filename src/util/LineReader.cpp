#include "LineReader.h"

#include <string.h>

namespace {

// The field of line that begins at position, as its first character and
// length (one quote off each end, unless it is the last field, which keeps
// them); position moves past the separator. False when nothing is left.
bool NextField(const CString& line, int& position, int& first, int& count, char separator)
{
    int length = line.GetLength();
    if (position >= length)
        return false;
    const char* chars = line;
    const char* stop = static_cast<const char*>(memchr(chars + position, separator, length - position));
    first = position;
    if (!stop) {
        count = length - position;
        position = length;
        return true;
    }
    count = static_cast<int>(stop - chars) - position;
    position += count + 1;
    if (count > 0 && chars[first] == '"') {
        ++first;
        --count;
    }
    if (count > 0 && chars[first + count - 1] == '"')
        --count;
    return true;
}

} // namespace

int TakeLine(const CString& text, int& position, CString& line)
{
    int result = 0;
    try {
        line.Empty();
        int length = text.GetLength();
        if (position >= 0 && position < length) {
            const char* chars = text;
            const char* lf = static_cast<const char*>(memchr(chars + position, '\n', length - position));
            int first = position;
            int end = lf ? static_cast<int>(lf - chars) : length;
            // A last line without LF keeps a CR at its end.
            position = lf ? end + 1 : length;
            while (lf && end > first && chars[end - 1] == '\r')
                --end;
            result = 1;
            line = CString(chars + first, end - first);
        }
    } catch (const CException&) {
        // A failed copy leaves the flag as it stood.
    }
    return result;
}

int TakeLine(CString& text, CString& line)
{
    int result = 0;
    try {
        int position = 0;
        result = TakeLine(static_cast<const CString&>(text), position, line);
        if (result)
            text = text.Mid(position);
    } catch (const CException&) {
    }
    return result;
}

int GetField(const CString& line, CString& field, char separator, int index)
{
    int result = 0;
    try {
        field.Empty();
        int position = 0, first = 0, count = 0;
        result = 1;
        for (int i = 0; i <= index && result; ++i)
            result = NextField(line, position, first, count, separator) ? 1 : 0;
        if (result)
            field = CString(static_cast<LPCSTR>(line) + first, count);
    } catch (const CException&) {
    }
    return result;
}
